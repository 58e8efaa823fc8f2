// Line ends shared by the wide and the 8-bit buffers: the CR-LF rule of writing, and
// the line reader that takes LF, CR and CR LF as one end, or a terminator text.
#pragma once

#include <string>

#include "platform/long32.h"

namespace Util {

// A line of any length is read in pieces of this many units, the last one the
// terminator of the piece.
constexpr CuLong kLinePieceUnits = 1024;

// The code of one unit of the caller's text, as ReadChar reports it (bytes 0 to 255).
inline CuLong lineUnit(wchar_t c) { return c; }
inline CuLong lineUnit(char c) { return static_cast<unsigned char>(c); }

// Writes n units. With crlf set, an LF not preceded by CR within this call gets one;
// the first unit of a call has no predecessor.
template <class Buffer, class Char>
void writeWithLineEnds(Buffer& out, const Char* text, std::size_t n, bool crlf)
{
    Char previous = 0;
    for (std::size_t i = 0; i < n; ++i) {
        Char c = text[i];
        if (crlf && c == Char('\n') && previous != Char('\r'))
            out.WriteChar(Char('\r'));
        out.WriteChar(c);
        previous = c;
    }
}

// Reads one line into n units of line: 1 when a line end or the terminator ended it,
// 0 at the end of the text (endsText) or once n - 1 units are stored. Without a
// terminator a CR also ends the line, and what follows it is put back unless it is LF
// or the end. With one, CR and LF are ordinary units, and the terminator is not kept.
// Without a terminator, the buffer's takePlainRun stores whole runs of the units that
// would only be stored, and each unit it leaves goes through ReadChar. The count
// stored goes to storedCount when it is not NULL.
template <class Buffer, class Char, class EndsText>
CuLong readLineInto(
    Buffer& in, Char* line, CuLong n, const Char* terminator, EndsText endsText, CuLong* storedCount)
{
    if (n <= 0)
        return 0;
    std::size_t terminatorLength = terminator == nullptr ? 0 : std::char_traits<Char>::length(terminator);
    std::size_t matched = 0;
    CuLong stored = 0;
    CuLong result = 0;
    while (stored < n - 1) {
        if (terminatorLength == 0) {
            stored += in.takePlainRun(line + stored, n - 1 - stored);
            if (stored == n - 1)
                break;
        }
        CuLong c = in.ReadChar();
        if (endsText(c))
            break;
        if (terminatorLength == 0) {
            if (c == '\r') {
                CuLong next = in.ReadChar();
                if (!endsText(next) && next != '\n')
                    in.pushback = in.lastChar;
                result = 1;
                break;
            }
            if (c == '\n') {
                result = 1;
                break;
            }
        } else if (c == lineUnit(terminator[matched])) {
            if (++matched == terminatorLength) {
                // The units matched before this one were stored: take them back.
                stored -= static_cast<CuLong>(terminatorLength - 1);
                result = 1;
                break;
            }
        } else {
            // The unit that broke a partial match is not tried as the start of a new one.
            matched = 0;
        }
        line[stored++] = static_cast<Char>(c);
    }
    line[stored] = 0;
    if (storedCount != nullptr)
        *storedCount = stored;
    return result;
}

// One line of any length, read in pieces of 1024 units: a unit that ends the text
// ends a piece, so a NUL inside a line drops out of it, and a terminator that
// straddles two pieces is not seen. 0 when no unit was stored and no line end or
// terminator was found.
template <class Buffer, class Char, class EndsText>
CuLong readLineInPieces(Buffer& in, std::basic_string<Char>& line, const Char* terminator, EndsText endsText)
{
    Char piece[kLinePieceUnits];
    line.clear();
    for (;;) {
        CuLong stored = 0;
        CuLong ended = readLineInto(in, piece, kLinePieceUnits, terminator, endsText, &stored);
        if (ended == 0 && stored == 0)
            return line.empty() ? 0 : 1;
        line.append(piece, static_cast<std::size_t>(stored));
        if (ended == 1)
            return 1;
    }
}

} // namespace Util
