// The ";"-joined lists that the clients send and receive: entries taken from words and
// from list files, one a line, and the pieces of a returned list printed one a line.
#include "clients/joined_list.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <string_view>

#include "clients/sendable_text.h"
#include "core/exceptions.h"
#include "core/formatted_output.h"
#include "core/text_conversion.h"
#include "io/file.h"
#include "io/stream_buffer.h"
#include "text/client_frame.h"
#include "text/shown_text.h"

void CuJoinedListAppend(std::wstring& list, const wchar_t* entry)
{
    if (!list.empty())
        list += L';';
    list += entry;
}

void CuJoinedListPrintUTF8(const char* list, std::size_t n)
{
    std::string_view text(list, n);
    Util::DataOutput out(stdout);
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = std::min(text.find(';', start), text.size());
        if (end > start) {
            out.Write(list + start, end - start);
            std::fputc('\n', stdout);
        }
        start = end + 1;
    }
}

namespace {

const wchar_t* const kLineCannotBeSent = L"Line %lld of %ls holds U+%04X, which cannot be sent";
// The server splits the list at every ";": one entry holding it would reach the server
// as two others.
const wchar_t* const kWordSplits = L"The %ls \"%ls\" holds \";\", which separates %lss in the request";
const wchar_t* const kLineSplits = L"Line %lld of %ls holds \";\", which separates %lss in the request";
// A UTF-16 reader drops a lone last byte: the list would be sent without it.
const wchar_t* const kHalfCharacter = L"%ls ends in half a UTF-16 character (an odd number of bytes)";

unsigned codeOf(wchar_t c) { return static_cast<unsigned>(c); }

// The character that begins at c: a UTF-16 list is read a unit at a time, so a character
// above U+FFFF comes as its two surrogates.
unsigned characterAt(const wchar_t* c)
{
    unsigned high = codeOf(c[0]);
    unsigned low = codeOf(c[1]);
    if (high >= 0xD800 && high < 0xDC00 && low >= 0xDC00 && low < 0xE000)
        return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
    return high;
}

// The text of line number of a UTF-8 list read as its bytes, one character each.
std::wstring decodedLine(const std::wstring& bytes, long long number, const wchar_t* name)
{
    std::string narrow;
    CuStrCpy8(narrow, bytes.c_str(), 0);
    std::wstring text;
    CuStrCpy16(text, narrow.c_str(), 0, static_cast<CuLong>(narrow.size()));
    if (text.empty() && !narrow.empty()) {
        if (char32_t c = CuClientFirstUncarried(narrow.data(), narrow.size()))
            throw Util::BaseException(kLineCannotBeSent, number, name, static_cast<unsigned>(c));
        throw Util::BaseException(L"Line %lld of %ls is not UTF-8 text", number, name);
    }
    return text;
}

// Throws for the first character of line number that would not reach the server as itself.
void refuseUnsendable(const std::wstring& line, long long number, const wchar_t* name)
{
    if (const wchar_t* bad = CuClientFirstUnsendable(line.c_str()))
        throw Util::BaseException(kLineCannotBeSent, number, name, characterAt(bad));
}

// A list file's stream that tells whether it gave an odd number of bytes, which the
// reader of UTF-16 lines never says.
class ParityCountingStream : public Util::Stream {
public:
    explicit ParityCountingStream(Util::Stream& source)
        : Stream(source.type)
        , source(source)
    {
    }

    CuLong BlockRead(void* block, CuLong n) override
    {
        CuLong got = source.BlockRead(block, n);
        odd ^= got > 0 && (got & 1) != 0;
        return got;
    }
    CuLong BlockWrite(const void* block, CuLong n) override { return source.BlockWrite(block, n); }

    bool odd = false;

private:
    Util::Stream& source;
};

} // namespace

namespace Util {

JoinedList::JoinedList(const wchar_t* noun, EntryOf entryOf)
    : noun(noun)
    , entryOf(entryOf)
    , asked(false)
{
}

void JoinedList::append(const wchar_t* item)
{
    asked = true;
    if (entryOf != nullptr)
        CuJoinedListAppend(text, entryOf(item).c_str());
    else
        CuJoinedListAppend(text, item);
}

void JoinedList::AddWords(int count, wchar_t** words)
{
    for (int i = 0; i < count; ++i) {
        const wchar_t* word = words[i];
        if (refusal.empty()) {
            refusal = CuClientWordRefusal(noun, word);
            if (refusal.empty() && std::wcschr(word, L';') != nullptr)
                CuSPrintf(refusal, kWordSplits, noun, CuClientQuoted(word).c_str(), noun);
        }
        append(word);
    }
}

void JoinedList::Complete(const wchar_t* file)
{
    if (!refusal.empty())
        throw BaseException(L"%ls", refusal.c_str());
    if (file != nullptr) {
        asked = true;
        try {
            readFile(file);
        } catch (FileException& failure) {
            // The file's own texts ("Could not open file %ls.") are plain around the
            // name as it was given: shown whole, they show the name.
            throw FileException(L"%ls", CuShownText(failure.what()).c_str());
        }
    }
    if (asked && text.empty()) {
        if (file != nullptr)
            throw BaseException(L"No %ls found in %ls", noun, CuShownText(file).c_str());
        throw BaseException(L"No %ls found in the words given", noun);
    }
}

// Lines are read in pieces rather than whole: a zero ends a piece, so it is seen here
// instead of silently dropping out of its line, or ending the list when a line begins
// with one. A UTF-8 list is read as its bytes and each line decoded here: the stream's
// decoder stops at a character it does not take (U+FFFF, one above it) without telling
// which. A line may be most of the file: it is never copied, and a UTF-8 one gives way
// to its decoded text.
void JoinedList::readFile(const wchar_t* name)
{
    const CuLong kPieceUnits = 1024;
    const std::wstring shown = CuShownText(name);
    File list(name, L"r", TypeDetect);
    bool utf8 = list.type == TypeUTF8 || list.type == TypeUTF8BOM;
    bool utf16 = list.type == TypeUTF16BE || list.type == TypeUTF16LE;
    if (utf8)
        list.type = TypeAscii;
    ParityCountingStream counted(list);
    StreamBuffer in(counted, 0);
    std::wstring line;
    wchar_t piece[kPieceUnits];
    // An int would wrap past 2^31 lines, which a list of a few gigabytes holds.
    for (long long number = 1;;) {
        CuLong ended = in.ReadLine(piece, kPieceUnits, nullptr);
        line += piece;
        if (in.GetLastChar() == 0) {
            // What came before the zero is read first, as the stream's decoder would have:
            // the first character that cannot be sent is named, whatever the encoding.
            if (utf8)
                line = decodedLine(line, number, shown.c_str());
            refuseUnsendable(line, number, shown.c_str());
            // A zero just after a CR is taken with that line end: it begins the next line.
            throw BaseException(kLineCannotBeSent, ended != 0 ? number + 1 : number, shown.c_str(), 0u);
        }
        bool atEnd = ended == 0 && in.GetLastChar() == -1;
        if (ended == 0 && !atEnd)
            continue; // the piece was full: the line goes on
        if (atEnd && utf16 && counted.odd)
            throw BaseException(kHalfCharacter, shown.c_str());
        if (atEnd && line.empty())
            return;
        if (utf8)
            line = decodedLine(line, number, shown.c_str());
        refuseUnsendable(line, number, shown.c_str());
        if (line.find(L';') != std::wstring::npos)
            throw BaseException(kLineSplits, number, shown.c_str(), noun);
        append(line.c_str());
        if (atEnd)
            return;
        line.clear();
        ++number;
    }
}

} // namespace Util
