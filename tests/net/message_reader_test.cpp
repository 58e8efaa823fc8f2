// Reading messages: the header's checks and the command version, parameter lines with
// their escapes and block lengths, raw blocks, and every failure with its text and class.
#include "net/message_reader.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <variant>

#include "core/memory.h"
#include "core/text_conversion.h"
#include "io/stream_buffer.h"
#include "net/message.h"
#include "support/messages.h"
#include "support/streams.h"

namespace {

using fixture::FileLikeStream;
using fixture::rawBytes;
using fixture::thrown;

// A parameter as the reader hands it over: a text, or a block's bytes.
using Value = std::variant<std::wstring, std::string>;
using Params = std::map<std::wstring, Value>;

// The parameters of those names that the message holds. Taking a block's bytes out
// tells an empty block (length left as it was) from a missing one (length 0).
Params paramsOf(Util::Message& message, const std::vector<std::wstring>& names)
{
    // A name is looked up as a text first; only if that fails is it tried as a block.
    Params params;
    for (const std::wstring& name : names) {
        if (const wchar_t* text = message.GetParam(name.c_str())) {
            params[name] = std::wstring(text);
            continue;
        }
        // Left at -1 when the block exists but holds no bytes; a missing name sets it to 0 and is
        // left out of the result.
        CuLong length = -1;
        unsigned char* bytes = message.GetParamAsBlockPtr(name.c_str(), length);
        if (bytes != nullptr)
            params[name] = std::string(reinterpret_cast<const char*>(bytes), length);
        else if (length == -1)
            params[name] = std::string();
        // The Ptr form hands the bytes to the caller, so they are freed here after being copied.
        CuFree(bytes);
    }
    return params;
}

// Records every part the reader hands over, in order.
class Recorder : public Util::MessageReader {
public:
    std::wstring command;
    // Both start at 99, so a header that fails before OnHeader leaves them at 99, as the header
    // test checks.
    CuULong major = 99;
    CuULong minor = 99;
    std::vector<std::wstring> names;
    std::vector<Value> values;
    std::vector<std::wstring> fileNames;

protected:
    void OnHeader(const std::wstring& c, CuULong ma, CuULong mi) override
    {
        command = c;
        major = ma;
        minor = mi;
    }
    void OnText(std::wstring name, const std::wstring& value) override
    {
        names.push_back(name);
        values.push_back(value);
        // Texts get "-" so fileNames stays aligned index by index with names and values.
        fileNames.push_back(L"-");
    }
    void OnBlock(
        const std::wstring& name, CuLong length, const wchar_t* fileName, Util::StreamBuffer& in) override
    {
        names.push_back(name);
        // The entry reads length bytes from in here, which leaves the stream at the next parameter
        // line, as "xyzb@0" in the file-name test shows.
        Util::MessageEntry block(&in, length);
        CuLong n = 0;
        const unsigned char* bytes = block.GetBlock(n);
        values.push_back(std::string(reinterpret_cast<const char*>(bytes), bytes == nullptr ? 0 : n));
        // "(none)" marks a block line that carried no file name.
        fileNames.push_back(fileName == nullptr ? L"(none)" : fileName);
    }
};

} // namespace

TEST(MessageReader, HeaderLinesGiveTheirCommandAndVersionOrTheirFailure)
{
    struct Row {
        std::string header;
        std::wstring command;
        CuULong major;
        CuULong minor;
        std::wstring failure;
    };
    const std::wstring kNone;
    // Only the first digit after the dot is the minor version (1.25 gives 2, 1.09 gives 0), an
    // oversized major is held at 4294967295, and an unparsable or negative version gives 0.0. The
    // QMSG version must be 2.x, may follow a space, and the header is case-sensitive with no
    // leading space.
    const Row kRows[] = {
        { "QMSG2.0 TranslatePixloc 1.0", L"TranslatePixloc", 1, 0, kNone },
        { "QMSG 2.0 reply 1.0", L"reply", 1, 0, kNone },
        { "QMSG2.9 c 1.2", L"c", 1, 2, kNone },
        { "QMSG2 c 1.25", L"c", 1, 2, kNone },
        { "QMSG2.0 c 7", L"c", 7, 0, kNone },
        { "QMSG2.0 c 1.09", L"c", 1, 0, kNone },
        { "QMSG2.0 c 2.99", L"c", 2, 9, kNone },
        { "QMSG2.0 c", L"c", 0, 0, kNone },
        { "QMSG2.0 c  1.5", L"c", 1, 5, kNone },
        { "QMSG2.0\tc\t3.4", L"c", 3, 4, kNone },
        { "QMSG2.0 c x", L"c", 0, 0, kNone },
        { "QMSG2.0 c 1.5extra words", L"c", 1, 5, kNone },
        { "QMSG2.0 c -1.5", L"c", 0, 0, kNone },
        { "QMSG2.0 c 99999999999.5", L"c", 4294967295u, 5, kNone },
        { "QMSG2.0", L"", 0, 0, kNone },
        { "QMSG3.0 c 1.0", L"", 0, 0, L"Illegal message version 3.0 (expecting 2.x)" },
        { "QMSG1.9 c 1.0", L"", 0, 0, L"Illegal message version 1.9 (expecting 2.x)" },
        { "QMSG-2.5 c 1.0", L"", 0, 0, L"Illegal message version -2.5 (expecting 2.x)" },
        { "QMSGx c 1.0", L"", 0, 0, L"Missing Message version" },
        { "QMSG", L"", 0, 0, L"Missing Message version" },
        { "QMS", L"", 0, 0, L"Illegal Message" },
        { "qmsg2.0 c 1.0", L"", 0, 0, L"Illegal Message" },
        { " QMSG2.0 c 1.0", L"", 0, 0, L"Illegal Message" },
        { "", L"", 0, 0, L"Illegal Message" },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.header);
        // The end line ":\n" is appended so a good header reads as a whole message with no
        // parameters.
        FileLikeStream source(Util::TypeUTF8, row.header + "\n:\n");
        Util::StreamBuffer in(source, 0);
        Recorder recorder;
        fixture::Thrown failure = thrown([&] { recorder.ReadMessage(in); });
        // On failure OnHeader must not have run, which the untouched 99 proves.
        if (!row.failure.empty()) {
            EXPECT_EQ(failure.kind, "MessageException");
            EXPECT_EQ(failure.text, row.failure);
            EXPECT_EQ(recorder.major, 99u);
            continue;
        }
        EXPECT_EQ(failure.kind, "nothing") << fixture::narrow(failure.text);
        EXPECT_EQ(recorder.command, row.command);
        EXPECT_EQ(recorder.major, row.major);
        EXPECT_EQ(recorder.minor, row.minor);
        EXPECT_TRUE(recorder.names.empty());
    }
}

TEST(MessageReader, ParameterLinesGiveTheirValuesOrTheirFailure)
{
    const std::string k10 = rawBytes(10);
    struct Row {
        const char* name;
        std::string body; // after the header line
        std::vector<std::pair<std::wstring, Value>> params;
        std::string kind = "nothing";
        std::wstring failure = L"";
    };
    const Row kRows[] = {
        { "no parameters", ":\n", {} },
        { "a text", "a:b\n:\n", { { L"a", L"b" } } },
        { "a second colon stays in the value", "a:b:c\n:\n", { { L"a", L"b:c" } } },
        { "an at sign before the colon is in the name", "x@y:z\n:\n", { { L"x@y", L"z" } } },
        { "an empty name", ":v\n:\n", { { L"", L"v" } } },
        { "an empty value", "e:\n:\n", { { L"e", L"" } } },
        { "escapes undone", "t:a\\nb\\rc\\\\d:@\n:\n", { { L"t", L"a\nb\rc\\d:@" } } },
        { "UTF-8 text", "n\xc3\xa9:\xe2\x82\xac\n:\n", { { L"n\u00e9", L"\u20ac" } } },
        { "a block", "b@10\n" + k10 + ":\n", { { L"b", k10 } } },
        { "hexadecimal length", "b@0x10\n" + rawBytes(16) + ":\n", { { L"b", rawBytes(16) } } },
        { "octal length", "b@010\n" + rawBytes(8) + ":\n", { { L"b", rawBytes(8) } } },
        { "letters after the length", "b@12abc\n" + rawBytes(12) + ":\n", { { L"b", rawBytes(12) } } },
        { "an empty length", "b@\n:\n", { { L"b", std::string() } } },
        { "a file parameter", "f@3@dir/name.txt\nxyz:\n", { { L"f", std::string("xyz") } } },
        { "the later value wins", "a:1\nb:x\na:2\n:\n", { { L"a", L"2" }, { L"b", L"x" } } },
        { "a later block replaces a text", "a:1\na@2\nxy:\n", { { L"a", std::string("xy") } } },
        { "a block holding line ends and the end line", "b@5\n:\n\r\n\n:\n",
            { { L"b", std::string(":\n\r\n\n") } } },
        { "CR LF line ends", "a:b\r\nb@2\r\nxy:\r\n", { { L"a", L"b" }, { L"b", std::string("xy") } } },
        { "lone CR line ends", "a:b\r:\r", { { L"a", L"b" } } },
        { "the end line needs no line end", "a:b\n:", { { L"a", L"b" } } },
        { "nothing is read past the end line", ":\nQMSG junk\xff", {} },
        { "an overlong LF cannot split a text into two parameters",
            "result:/ok\xC0\x8A"
            "error:injected\n:\n",
            {}, "BaseException", L"Invalid UTF8 multibyte char found" },
        { "0xFF cannot end the stream inside a line",
            "a:/a\xFF"
            "b\n:\n",
            {}, "BaseException", L"Invalid UTF8 multibyte char found" },
        { "an empty line", "\n:\n", {}, "MessageException", L"Illegal parameter" },
        { "no separator", "word\n:\n", {}, "MessageException", L"Illegal parameter" },
        { "a backslash last", "t:end\\\n:\n", {}, "MessageException", L"Illegal escape char 0" },
        { "a backslash before t", "t:\\t\n:\n", {}, "MessageException", L"Illegal escape char 116" },
        { "a negative length", "b@-1\n:\n", {}, "MessageException", L"Illegal block size" },
        { "a length below 32 bits", "b@-99999999999\n:\n", {}, "MessageException", L"Illegal block size" },
        { "the stream ends after the header", "", {}, "MessageException", L"More data expected" },
        { "the stream ends after a parameter", "a:b\n", {}, "MessageException", L"More data expected" },
        { "three bytes into a block", "b@10\nabc", {}, "BaseException",
            L"Message read failed at byte 3 of 10." },
        { "a length beyond 32 bits", "b@99999999999\nabc", {}, "BaseException",
            L"Message read failed at byte 3 of 2147483647." },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        // Each row is read whole and again one byte per read, so every split point inside lines
        // and blocks is crossed.
        for (CuLong perRead : { INT32_MAX, 1 }) {
            FileLikeStream source(Util::TypeUTF8, "QMSG2.0 c 1.0\n" + row.body);
            source.maxPerRead = perRead;
            Util::StreamBuffer in(source, 0);
            Recorder recorder;
            fixture::Thrown failure = thrown([&] { recorder.ReadMessage(in); });
            EXPECT_EQ(failure.kind, row.kind);
            EXPECT_EQ(failure.text, row.failure);
            // Failing rows are not read again through Message.
            if (row.kind != "nothing")
                continue;
            std::map<std::wstring, Value> expected(row.params.begin(), row.params.end());
            // The same body goes through Message::Receive, and its parameters must equal what the
            // reader handed over, the later of two equal names winning.
            Util::Message message;
            FileLikeStream again(Util::TypeUTF8, "QMSG2.0 c 1.0\n" + row.body);
            Util::StreamBuffer againIn(again, 0);
            message.Receive(&againIn);
            std::vector<std::wstring> names;
            for (const auto& [name, value] : expected)
                names.push_back(name);
            EXPECT_EQ(paramsOf(message, names), expected);
        }
    }
}

TEST(MessageReader, AFileNameIsHandedOverWithItsBlock)
{
    FileLikeStream source(Util::TypeUTF8, "QMSG2.0 c 1.0\nf@3@dir/a@b.txt\nxyzb@0\n:\n");
    Util::StreamBuffer in(source, 0);
    Recorder recorder;
    recorder.ReadMessage(in);
    ASSERT_EQ(recorder.names.size(), 2u);
    EXPECT_EQ(recorder.names[0], L"f");
    EXPECT_EQ(recorder.fileNames[0], L"dir/a@b.txt");
    EXPECT_EQ(recorder.values[0], Value(std::string("xyz")));
    EXPECT_EQ(recorder.fileNames[1], L"(none)");
}

// Sizes cross the 16384-byte buffer and 65536, and 4093-byte reads end at shifting offsets within
// the buffer.
TEST(MessageReader, BlocksOfEverySizeAreReadExactlyInPieces)
{
    for (CuLong size : { 0, 1, 16384, 65536, 65537, 300000 }) {
        for (CuLong perRead : { INT32_MAX, 4093 }) {
            SCOPED_TRACE(testing::Message() << size << " bytes, " << perRead << " per read");
            std::string data = rawBytes(size);
            std::string second = "QMSG2.0 next 1.0\nafter:yes\n:\n";
            FileLikeStream source(Util::TypeUTF8,
                "QMSG2.0 c 1.0\nb@" + std::to_string(size) + "\n" + data + "z:1\n:\n" + second);
            source.maxPerRead = perRead;
            Util::StreamBuffer in(source, 16384);
            // The Message constructor reads one message and must stop at its end line.
            Util::Message message(&in);
            CuLong length = -1;
            const unsigned char* bytes = message.GetParamAsBlock(L"b", length);
            EXPECT_EQ(length, size);
            EXPECT_TRUE(
                std::string(reinterpret_cast<const char*>(bytes), bytes == nullptr ? 0 : length) == data);
            EXPECT_STREQ(message.GetParam(L"z"), L"1");
            // The next message on the same stream is whole.
            Util::Message next(&in);
            EXPECT_STREQ(next.GetCommand(), L"next");
            EXPECT_STREQ(next.GetParam(L"after"), L"yes");
        }
    }
}

TEST(MessageReader, AnEmptyStreamHasNoMessage)
{
    FileLikeStream source(Util::TypeUTF8, "");
    Util::StreamBuffer in(source, 0);
    // A stream with no bytes at all gives "Could not read from stream", unlike a stream cut after
    // its header, which gives "More data expected".
    fixture::Thrown failure = thrown([&] { Util::Message message(&in); });
    EXPECT_EQ(failure.kind, "MessageException");
    EXPECT_EQ(failure.text, L"Could not read from stream");
}

namespace {

// A random message body over a stream of the given type: text lines with escapes good
// and bad, multi-byte and malformed characters, NULs where a 1023-character piece of
// the line reader ends, lone CRs, blocks, repeated names.
std::string randomMessage(std::mt19937& random, CuLong type)
{
    // TypeBinary is grouped with the UTF-16 types, so its units are written two bytes each.
    bool twoBytes = type == Util::TypeUTF16BE || type == Util::TypeUTF16LE || type == Util::TypeBinary;
    std::string out;
    auto unit = [&](unsigned code) { fixture::appendStreamUnit(out, type, code); };
    auto text = [&](const std::string& ascii) {
        for (char c : ascii)
            unit(static_cast<unsigned char>(c));
    };
    text("QMSG2.0 c 1.0\n");
    int lines = static_cast<int>(random() % 12);
    for (int i = 0; i < lines; ++i) {
        // Names are single letters 'a' to 'd', so repeated names are frequent.
        text(std::string(1, static_cast<char>('a' + random() % 4)));
        if (random() % 6 == 0) {
            std::string data = rawBytes(random() % 40);
            text("@" + std::to_string(data.size()) + "\n");
            // Block bytes are appended raw, not encoded as units of the stream type.
            out += data;
            continue;
        }
        text(random() % 8 == 0 ? "\xC3\xA9:" : ":");
        int pieces = static_cast<int>(random() % 6);
        for (int k = 0; k < pieces; ++k) {
            switch (random() % 8) {
            case 0: {
                // 1021 to 1024 units, every fifth one 0x20AC, then a NUL or 'y', so the NUL falls
                // on different sides of the 1023-character piece end.
                int n = 1021 + static_cast<int>(random() % 4);
                for (int j = 0; j < n; ++j)
                    unit(j % 5 == 0 ? 0x20AC : 'x');
                unit(random() % 2 ? 0 : 'y');
                break;
            }
            case 1:
                // A lone backslash escapes whatever the next piece or the line end puts after it.
                text(random() % 2 ? "\\n\\r\\\\" : "\\");
                break;
            case 2:
                text(random() % 2 ? "\\t" : "\\");
                // A backslash before 0xE9 tries an escape on a non-ASCII character.
                unit(0xE9);
                break;
            case 3:
                // For one-byte UTF-8 streams the malformed bytes are written raw, bypassing unit
                // encoding.
                if (twoBytes || type == Util::TypeAscii)
                    unit(static_cast<unsigned>(random() % 0x10000));
                else
                    out += random() % 2 ? "\xC3" : "\xED\xA0\x80";
                break;
            case 4:
                unit(0);
                break;
            case 5:
                unit('\r');
                break;
            default:
                // A value holding ':' and '@' checks that neither is taken as a separator after
                // the first colon.
                text("v:@w " + std::to_string(random() % 1000));
            }
        }
        text(random() % 5 == 0 ? "\r\n" : "\n");
    }
    // One message in four has no end line, so some fail for want of more data.
    if (random() % 4)
        text(":\n");
    return out;
}

} // namespace

// The message class reads its texts as UTF-8 bytes; a reader that overrides only the
// wide hook gets them through the wide form. Both must give the same values, the
// later of two equal names winning, and the same failure.
TEST(MessageReader, TheByteReaderGivesWhatTheWideHookGetsOverEveryStreamType)
{
    const CuLong kTypes[] = { Util::TypeBinary, Util::TypeAscii, Util::TypeUTF8, Util::TypeUTF8BOM,
        Util::TypeUTF16BE, Util::TypeUTF16LE };
    // A fixed seed makes each round reproducible from the trace.
    std::mt19937 random(1216);
    for (int round = 0; round < 600; ++round) {
        CuLong type = kTypes[round % 6];
        std::string contents = randomMessage(random, type);
        // Half the rounds read whole, the rest 1 to 9 units per read.
        CuLong perRead = random() % 2 ? INT32_MAX : 1 + static_cast<CuLong>(random() % 9);
        SCOPED_TRACE(
            testing::Message() << "round " << round << ", type " << type << ", per read " << perRead);

        FileLikeStream wideSource(type, contents);
        wideSource.maxPerRead = perRead;
        Util::StreamBuffer wideIn(wideSource, 0);
        Recorder recorder;
        fixture::Thrown wideFailure = thrown([&] { recorder.ReadMessage(wideIn); });
        Params expected;
        // Writing into the map in read order keeps the later of two equal names.
        for (std::size_t i = 0; i < recorder.names.size(); ++i)
            expected[recorder.names[i]] = recorder.values[i];

        FileLikeStream byteSource(type, contents);
        byteSource.maxPerRead = perRead;
        Util::StreamBuffer byteIn(byteSource, 0);
        Util::Message message;
        fixture::Thrown byteFailure = thrown([&] { message.Receive(&byteIn); });
        EXPECT_EQ(byteFailure.kind, wideFailure.kind);
        EXPECT_EQ(byteFailure.text, wideFailure.text);
        std::vector<std::wstring> names;
        for (const auto& [name, value] : expected)
            names.push_back(name);
        EXPECT_EQ(paramsOf(message, names), expected);
        for (const auto& [name, value] : expected) {
            if (const std::wstring* wide = std::get_if<std::wstring>(&value)) {
                std::size_t length = 0;
                // The UTF-8 getter must give exactly the wide text converted one character at a
                // time, CuWideToUTF8 returning how many of form's three bytes it wrote.
                const char* utf8 = message.GetParamUTF8(name.c_str(), &length);
                ASSERT_NE(utf8, nullptr);
                std::string bytes;
                for (wchar_t c : *wide) {
                    unsigned char form[3];
                    bytes.append(reinterpret_cast<char*>(form), CuWideToUTF8(form, c));
                }
                EXPECT_EQ(std::string(utf8, length), bytes);
            }
        }
        // Both readers must stop at the same stream position, whether they succeeded or failed.
        EXPECT_EQ(byteSource.position, wideSource.position);
    }
}
