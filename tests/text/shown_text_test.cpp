// What a report shows of text from outside, by each class of character that would end a
// line or act on a terminal, and where data goes as shown or exactly as it came.
#include "text/shown_text.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "support/utf8_text.h"

namespace {

using fixture::utf8;

// One character of each class, as wide text, as its UTF-8 bytes, and as shown.
struct Character {
    const char* label;
    wchar_t c;
    std::string bytes;
    std::string shown;
};

const Character kCharacters[] = {
    { "a line feed", L'\n', "\n", "\\x0A" },
    { "a carriage return", L'\r', "\r", "\\x0D" },
    { "ESC", L'\x1b', "\x1b", "\\x1B" },
    { "U+001F", L'\x1f', "\x1f", "\\x1F" },
    { "DEL", L'\x7f', "\x7f", "\\x7F" },
    { "the backslash", L'\\', "\\", "\\x5C" },
    { "U+0080", L'\u0080', "\xc2\x80", "\\xC2\\x80" },
    { "NEL, a line end to splitlines", L'\u0085', "\xc2\x85", "\\xC2\\x85" },
    { "CSI", L'\u009b', "\xc2\x9b", "\\xC2\\x9B" },
    { "ST", L'\u009c', "\xc2\x9c", "\\xC2\\x9C" },
    { "OSC", L'\u009d', "\xc2\x9d", "\\xC2\\x9D" },
    { "APC", L'\u009f', "\xc2\x9f", "\\xC2\\x9F" },
    { "the line separator", L'\u2028', "\xe2\x80\xa8", "\\xE2\\x80\\xA8" },
    { "the paragraph separator", L'\u2029', "\xe2\x80\xa9", "\\xE2\\x80\\xA9" },
    { "LRE", L'\u202a', "\xe2\x80\xaa", "\\xE2\\x80\\xAA" },
    { "RLO", L'\u202e', "\xe2\x80\xae", "\\xE2\\x80\\xAE" },
    { "LRI", L'\u2066', "\xe2\x81\xa6", "\\xE2\\x81\\xA6" },
    { "PDI", L'\u2069', "\xe2\x81\xa9", "\\xE2\\x81\\xA9" },
    // Their printable neighbours appear as they are.
    { "a blank", L' ', " ", " " },
    { "a tilde", L'~', "~", "~" },
    { "U+00A0", L'\u00a0', "\xc2\xa0", "\xc2\xa0" },
    { "e acute", L'\u00e9', "\xc3\xa9", "\xc3\xa9" },
    { "U+2027", L'\u2027', "\xe2\x80\xa7", "\xe2\x80\xa7" },
    { "U+202F", L'\u202f', "\xe2\x80\xaf", "\xe2\x80\xaf" },
    { "U+2065", L'\u2065', "\xe2\x81\xa5", "\xe2\x81\xa5" },
    { "U+206A", L'\u206a', "\xe2\x81\xaa", "\xe2\x81\xaa" },
    { "U+FFFD", L'\ufffd', "\xef\xbf\xbd", "\xef\xbf\xbd" },
};

TEST(ShownText, EachCharacterThatEndsALineOrActsOnATerminalIsItsBytesEscaped)
{
    for (const Character& row : kCharacters) {
        std::wstring text = std::wstring(L"a") + row.c + L"b";
        EXPECT_EQ(utf8(CuShownText(text)), "a" + row.shown + "b") << row.label;
    }
}

// The wide output encodes up to U+FFFF: U+1001B would go out as the one byte ESC.
TEST(ShownText, WhatTheWideOutputCannotCarryIsEscaped)
{
    struct Row {
        const char* label;
        std::wstring text;
        std::string shown;
    };
    const Row rows[] = {
        { "a character above U+FFFF", L"\U0001F600", "\\xF0\\x9F\\x98\\x80" },
        { "one whose low bits are ESC", L"\U0001001B", "\\xF0\\x90\\x80\\x9B" },
        { "a peer's five-byte form", std::wstring(1, static_cast<wchar_t>(0x20001B)),
            "\\xF8\\x88\\x80\\x80\\x9B" },
    };
    for (const Row& row : rows)
        EXPECT_EQ(utf8(CuShownText(row.text)), row.shown) << row.label;
}

// A pseudo-terminal in raw mode, so that its line discipline adds no CR to a line feed.
struct PseudoTerminal {
    PseudoTerminal()
    {
        controller = posix_openpt(O_RDWR | O_NOCTTY);
        if (controller < 0 || grantpt(controller) != 0 || unlockpt(controller) != 0)
            return;
        int side = open(ptsname(controller), O_RDWR | O_NOCTTY);
        termios mode {};
        if (side < 0 || tcgetattr(side, &mode) != 0)
            return;
        cfmakeraw(&mode);
        tcsetattr(side, TCSANOW, &mode);
        stream = fdopen(side, "w");
    }
    ~PseudoTerminal()
    {
        if (stream != nullptr)
            std::fclose(stream);
        if (controller >= 0)
            close(controller);
    }

    // What reached the terminal so far.
    std::string Read()
    {
        std::string got;
        char piece[4096];
        pollfd ready { controller, POLLIN, 0 };
        while (poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN) != 0) {
            ssize_t n = read(controller, piece, sizeof piece);
            if (n <= 0)
                break;
            got.append(piece, static_cast<std::size_t>(n));
        }
        return got;
    }

    int controller = -1;
    std::FILE* stream = nullptr;
};

// Bytes that are part of no character, each shown as \xHH on a terminal.
const std::pair<std::string, std::string> kNoCharacter[] = {
    { "\xff", "\\xFF" }, { "\xc0\x8a", "\\xC0\\x8A" }, // an overlong line feed
    { "\xe0\x82\x9b", "\\xE0\\x82\\x9B" }, // an overlong CSI
    { "\xed\xa0\x80", "\\xED\\xA0\\x80" }, // a surrogate
    { std::string(1, '\0'), "\\x00" }, { "\xe2\x80", "\\xE2\\x80" }, // cut short, at the end
};

// Data is printed whole, line ends of a listing included, with every other character
// as a report shows it on a terminal; through a pipe it is the bytes that came.
TEST(DataOutput, ATerminalGetsDataShownAPipeGetsItExactly)
{
    std::string data = "/c/a\n";
    std::string line = "/c/a\\x0A";
    std::string lines = "/c/a\n";
    // A character above U+FFFF is data like any other.
    for (const Character& row : kCharacters) {
        data += row.bytes + "\xf0\x9f\x98\x80";
        line += row.shown + "\xf0\x9f\x98\x80";
        lines += (row.c == L'\n' ? row.bytes : row.shown) + "\xf0\x9f\x98\x80";
    }
    for (const auto& [bytes, shown] : kNoCharacter) {
        data += bytes;
        line += shown;
        lines += shown;
    }
    PseudoTerminal terminal;
    ASSERT_NE(terminal.stream, nullptr);
    Util::DataOutput shown(terminal.stream);
    shown.Write(data.data(), data.size());
    std::fflush(terminal.stream);
    EXPECT_EQ(terminal.Read(), line);
    shown.WriteLines(data.data(), data.size());
    std::fflush(terminal.stream);
    EXPECT_EQ(terminal.Read(), lines);

    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::FILE* pipeIn = fdopen(ends[1], "w");
    ASSERT_NE(pipeIn, nullptr);
    Util::DataOutput exact(pipeIn);
    exact.Write(data.data(), data.size());
    exact.WriteLines(data.data(), data.size());
    std::fclose(pipeIn);
    std::string got;
    char piece[4096];
    for (ssize_t n; (n = read(ends[0], piece, sizeof piece)) > 0;)
        got.append(piece, static_cast<std::size_t>(n));
    close(ends[0]);
    EXPECT_EQ(got, data + data);
}

} // namespace
