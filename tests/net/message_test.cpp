// The message in memory: what its getters and adders make of each value, and the bytes
// that Send writes, checked against the python3 stand-in of the media generator.
#include "net/message.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "core/memory.h"
#include "io/stream_buffer.h"
#include "support/messages.h"
#include "support/python_reference.h"
#include "support/streams.h"
#include "support/thread_cpu_time.h"
#include "support/utf8_text.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's own count of the heap in use (sanitizer/allocator_interface.h, which
// g++ does not install).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

using fixture::FileLikeStream;
using fixture::thrown;

std::string sent(const Util::Message& message, CuLong crlf = 0)
{
    FileLikeStream sink(Util::TypeUTF8);
    sink.crlf = crlf;
    Util::StreamBuffer out(sink, 0);
    message.Send(&out);
    return sink.bytes; // Send flushes by itself
}

// The hex of Reply(...).encode() in tests/support/media_generator.py.
std::string encodedByPython(const std::string& reply)
{
    // The script puts the support directory on Python's path and prints the hex of the encoded
    // reply; reply is Python source, so callers pass Python literals.
    return fixture::runPython("import sys\nsys.path.insert(0, '" + fixture::supportDirectory()
        + "')\nfrom media_generator import Reply\nsys.stdout.write(" + reply + ".encode().hex())\n");
}

// The bytes of the heap in use.
std::size_t heapInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer serves allocations itself, so glibc's mallinfo2 would not count them; the
    // sanitizer's own count is used.
    return __sanitizer_get_current_allocated_bytes();
#else
    struct mallinfo2 heap = mallinfo2();
    // uordblks is the bytes in use in the malloc arenas, and hblkhd the bytes in mmapped blocks;
    // together they are the heap in use.
    return heap.uordblks + heap.hblkhd;
#endif
}

} // namespace

TEST(Message, SendWritesWhatThePythonPeerWouldAndReadsItBack)
{
    Util::Message request(L"TranslatePixloc", 1, 0);
    request.AddParam(L"url", L"http://host/p?a=1&b=\u00e9");
    // é is written as its UTF-8 bytes C3 A9; '?', '&' and '=' pass through unchanged.
    EXPECT_EQ(sent(request), "QMSG2.0 TranslatePixloc 1.0\nurl:http://host/p?a=1&b=\xc3\xa9\n:\n");

    Util::Message mixed(L"Check", 3, 7);
    // Names are added out of order, and the values hold CR, LF, backslash, ':' and '@'; Python
    // gets the same keyword arguments, so order and encoding must both match byte for byte.
    mixed.AddParam(L"b", L"line\nbreak\r\\ and : @");
    mixed.AddParam(L"a", L"");
    mixed.AddParam(L"ab", L"x");
    mixed.AddParam(L"B", L"upper");
    // The block holds a NUL and the bytes "\n:\n", which do not end the message because a block is
    // framed by its length.
    mixed.AddBlockParam(L"blob", "\x00\xff\n:\n", 5);
    mixed.AddBlockParam(L"empty", "", 0);
    EXPECT_EQ(fixture::toHex(sent(mixed)),
        encodedByPython("Reply('Check', '3.7', b='line\\nbreak\\r\\\\ and : @', a='', ab='x', B='upper', "
                        "blob=b'\\x00\\xff\\n:\\n', empty=b'')"));

    FileLikeStream source(Util::TypeUTF8, sent(mixed));
    Util::StreamBuffer in(source, 0);
    Util::Message back(&in);
    EXPECT_STREQ(back.GetCommand(), L"Check");
    EXPECT_EQ(back.GetCommandMajorVersion(), 3u);
    EXPECT_EQ(back.GetCommandMinorVersion(), 7u);
    EXPECT_STREQ(back.GetParam(L"b"), L"line\nbreak\r\\ and : @");
    EXPECT_STREQ(back.GetParam(L"a"), L"");
    CuLong length = 0;
    const unsigned char* blob = back.GetParamAsBlock(L"blob", length);
    // ASSERT rather than EXPECT, because the memcmp below reads 5 bytes.
    ASSERT_EQ(length, 5);
    EXPECT_EQ(std::memcmp(blob, "\x00\xff\n:\n", 5), 0);
}

TEST(Message, ParametersGoOutInOrderOfNameWhateverTheOrderAdded)
{
    Util::Message message(L"c", 1, 0);
    message.AddParam(L"b", L"2");
    message.AddParam(L"a", L"1");
    message.AddParam(L"ab", L"3");
    message.AddParam(std::wstring(L"\u00e9"), std::wstring(L"4"));
    message.AddParam(L"Z", L"5");
    // The order is by code value: 'Z' (0x5A) comes before lowercase letters, "a" before "ab"
    // because it is a prefix of it, and é after all ASCII.
    EXPECT_EQ(sent(message), "QMSG2.0 c 1.0\nZ:5\na:1\nab:3\nb:2\n\xc3\xa9:4\n:\n");
}

TEST(Message, OnACrLfStreamOnlyTheTextLinesKeepABareLF)
{
    Util::Message message(L"c", 1, 0);
    message.AddParam(L"t", L"v");
    message.AddBlockParam(L"u", "xy", 2);
    // The header line, the block header line and the end line get CR LF; the text line "t:v" keeps
    // a bare LF, and the block bytes "xy" run straight into ":\r\n".
    EXPECT_EQ(sent(message, 1), "QMSG2.0 c 1.0\r\nt:v\nu@2\r\nxy:\r\n");
}

TEST(Message, NumbersAndFlagsTravelAsText)
{
    Util::Message message(L"c", 1, 0);
    message.AddIntParam(L"int", -3);
    message.AddDoubleParam(L"double", 2.5);
    message.AddDoubleParam(L"huge", 1e60);
    message.AddFlagParam(L"yes", true);
    message.AddFlagParam(L"no", false);
    EXPECT_STREQ(message.GetParam(L"int"), L"-3");
    // A double is written with six decimals, so 2.5 becomes "2.500000".
    EXPECT_STREQ(message.GetParam(L"double"), L"2.500000");
    // 1e60 written with Python's %f gives a long string of digits; the message must give the same
    // text.
    std::string huge = fixture::runPython("print('%f' % 1e60, end='')");
    EXPECT_EQ(fixture::narrow(message.GetParam(L"huge")), huge);
    EXPECT_STREQ(message.GetParam(L"yes"), L"1");
    EXPECT_STREQ(message.GetParam(L"no"), L"0");

    struct Row {
        const wchar_t* text;
        CuLong asInt;
        bool asFlag;
        double asDouble;
    };
    // Integer reading takes a leading 0x as hex and a leading 0 as octal, so "017" is 15 as an int
    // but 17.0 as a double. Leading spaces and trailing text are ignored, and out-of-range values
    // clamp to the int limits. Text that holds no number gives 0, not the default.
    const Row kRows[] = {
        { L"0x1F", 31, true, 31.0 },
        { L"017", 15, true, 17.0 },
        { L"  -5 apples", -5, true, -5.0 },
        { L"abc", 0, false, 0.0 },
        { L"", 0, false, 0.0 },
        { L"0", 0, false, 0.0 },
        { L"1", 1, true, 1.0 },
        { L"2.75", 2, true, 2.75 },
        { L"99999999999", 2147483647, true, 99999999999.0 },
        { L"-99999999999", -2147483647 - 1, true, -99999999999.0 },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(fixture::narrow(row.text));
        // Each row replaces the value of "n". The flag is false exactly for the rows whose int is
        // 0, whichever default is passed.
        message.AddParam(L"n", row.text);
        EXPECT_EQ(message.GetParamAsInt(L"n", 77), row.asInt);
        EXPECT_EQ(message.GetParamAsFlag(L"n", true), row.asFlag);
        EXPECT_EQ(message.GetParamAsFlag(L"n", false), row.asFlag);
        EXPECT_DOUBLE_EQ(message.GetParamAsDouble(L"n", 7.5), row.asDouble);
    }
}

TEST(Message, MissingParametersAndBlocksGiveTheDefaults)
{
    Util::Message message(L"c", 1, 0);
    message.AddParam(L"both", L"12");
    // A block under a name that holds text replaces it, so every text getter below sees the name
    // as missing and returns its default.
    message.AddBlockParam(L"both", "xyz", 3); // replaces the text
    for (const wchar_t* name : { L"missing", L"both" }) {
        SCOPED_TRACE(fixture::narrow(name));
        EXPECT_EQ(message.GetParam(name), nullptr);
        EXPECT_EQ(message.GetParamAsInt(name, 77), 77);
        EXPECT_TRUE(message.GetParamAsFlag(name, true));
        EXPECT_FALSE(message.GetParamAsFlag(name, false));
        EXPECT_EQ(message.GetParamAsDouble(name, 7.5), 7.5);
    }
    // The length starts at -7 to show that a missing block sets it to 0.
    CuLong length = -7;
    EXPECT_EQ(message.GetParamAsBlock(L"missing", length), nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_NE(message.GetParamAsBlock(L"both", length), nullptr);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(sent(message), "QMSG2.0 c 1.0\nboth@3\nxyz:\n");

    message.AddParam(L"text", L"t");
    length = -7;
    // For a text parameter both block getters return null and leave the length unchanged at -7;
    // only a missing name sets it to 0.
    EXPECT_EQ(message.GetParamAsBlock(L"text", length), nullptr);
    EXPECT_EQ(message.GetParamAsBlockPtr(L"text", length), nullptr);
    EXPECT_EQ(length, -7);
    EXPECT_EQ(message.GetParamAsBlockPtr(L"missing", length), nullptr);
    EXPECT_EQ(length, 0);
}

TEST(Message, TakingABlockOutLeavesAnEmptyBlock)
{
    Util::Message message(L"c", 1, 0);
    message.AddBlockParam(L"b", "bytes", 5);
    CuLong length = 0;
    // The caller now owns the bytes and must free them with CuFree; the parameter stays as an
    // empty block.
    unsigned char* taken = message.GetParamAsBlockPtr(L"b", length);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(taken), length), "bytes");
    CuFree(taken);
    length = -7;
    // The second take returns null and leaves the length alone, yet the name is still sent, as
    // "b@0".
    EXPECT_EQ(message.GetParamAsBlockPtr(L"b", length), nullptr);
    EXPECT_EQ(length, -7);
    EXPECT_EQ(sent(message), "QMSG2.0 c 1.0\nb@0\n:\n");
}

TEST(Message, TakingATextOutLeavesAnEmptyText)
{
    FileLikeStream reply(Util::TypeUTF8, "QMSG2.0 reply 1.0\nt:caf\xC3\xA9\nb@2\nxy:\n");
    Util::StreamBuffer in(reply, 0);
    Util::Message message(&in);
    EXPECT_STREQ(message.GetParam(L"t"), L"caf\u00E9");
    std::size_t length = 77;
    // A block or a missing name gives null and leaves the length at 77.
    EXPECT_EQ(message.TakeParamUTF8(L"b", length), nullptr);
    EXPECT_EQ(message.TakeParamUTF8(L"missing", length), nullptr);
    EXPECT_EQ(length, 77u);
    Util::CuOwned<char> taken = message.TakeParamUTF8(L"t", length);
    ASSERT_NE(taken, nullptr);
    // "café" is 5 UTF-8 bytes; comparing length + 1 bytes also checks the terminating NUL.
    EXPECT_EQ(std::string(taken.get(), length + 1), std::string("caf\xC3\xA9", 6));
    EXPECT_STREQ(message.GetParam(L"t"), L"");
    EXPECT_STREQ(message.GetParamUTF8(L"t", &length), "");
    EXPECT_EQ(length, 0u);
    // The taken text stays as an empty text parameter, "t:", sent after the block "b" in name
    // order.
    EXPECT_EQ(sent(message), "QMSG2.0 reply 1.0\nb@2\nxyt:\n:\n");
}

// The sanitizers fail the run if the message kept or freed twice a caller's buffer.
TEST(Message, AddBlockPtrParamFreesTheCallersBufferWhateverTheLength)
{
    Util::Message message(L"c", 1, 0);
    void* buffer = CuMalloc(3);
    std::memcpy(buffer, "abc", 3);
    message.AddBlockPtrParam(L"three", buffer, 3);
    message.AddBlockPtrParam(L"none", CuMalloc(8), 0);
    message.AddBlockPtrParam(L"negative", CuMalloc(8), -1);
    // The negative length is kept as a block of length 0; each buffer is freed once, whatever its
    // length.
    EXPECT_EQ(sent(message), "QMSG2.0 c 1.0\nnegative@0\nnone@0\nthree@3\nabc:\n");
}

TEST(Message, AReceivedMessageReplacesTheHeaderAndOnlyTheValuesItNames)
{
    Util::Message message(L"old", 9, 9);
    message.AddParam(L"kept", L"k");
    message.AddParam(L"a", L"old");
    FileLikeStream reply(Util::TypeUTF8, "QMSG2.0 reply 1.0\na:new\nb@2\nxy:\n");
    Util::StreamBuffer in(reply, 0);
    // Receive replaces the command and version and the values the reply names; "kept" is not in
    // the reply and stays.
    message.Receive(&in);
    EXPECT_STREQ(message.GetCommand(), L"reply");
    EXPECT_EQ(message.GetCommandMajorVersion(), 1u);
    EXPECT_STREQ(message.GetParam(L"kept"), L"k");
    EXPECT_STREQ(message.GetParam(L"a"), L"new");

    // A failure keeps what was read before it.
    FileLikeStream broken(Util::TypeUTF8, "QMSG2.0 second 2.0\na:newer\nc:3\nbad\nd:4\n:\n");
    Util::StreamBuffer brokenIn(broken, 0);
    EXPECT_EQ(thrown([&] { message.Receive(&brokenIn); }).text, L"Illegal parameter");
    EXPECT_STREQ(message.GetCommand(), L"second");
    EXPECT_STREQ(message.GetParam(L"a"), L"newer");
    EXPECT_STREQ(message.GetParam(L"c"), L"3");
    EXPECT_EQ(message.GetParam(L"d"), nullptr);
    CuLong length = 0;
    EXPECT_NE(message.GetParamAsBlock(L"b", length), nullptr);
}

TEST(Message, AFailingStreamPassesItsExceptionThroughSend)
{
    Util::Message message(L"c", 1, 0);
    // The 40000-byte block makes Send write to the sink, which is set to fail.
    message.AddBlockParam(L"b", fixture::rawBytes(40000).data(), 40000);
    FileLikeStream sink = fixture::failingAfter(Util::TypeUTF8, 100);
    Util::StreamBuffer out(sink, 0);
    fixture::Thrown failure = thrown([&] { message.Send(&out); });
    EXPECT_EQ(failure.kind, "BaseException");
    EXPECT_EQ(failure.text, L"write failed");
}

TEST(Message, AnEmptyMessageHasNoCommandAndVersionZero)
{
    Util::Message message;
    EXPECT_STREQ(message.GetCommand(), L"");
    EXPECT_EQ(message.GetCommandMajorVersion(), 0u);
    EXPECT_EQ(message.GetCommandMinorVersion(), 0u);
}

// Adders, look-ups, takers and receptions in random turns over names that come back
// often, against a map of what each name holds: every answer, and the bytes sent. Each
// row receives replies at its own rate, from never to often.
TEST(Message, AnyTurnsOfAddersLookUpsAndReceptionsKeepOneValuePerNameInOrder)
{
    using Value = std::variant<std::wstring, std::string>; // a text or a block
    const wchar_t* const kPrefixes[] = { L"a", L"ab", L"Z", L"\u00e9", L"\u4e2d" };
    const unsigned kNames = 2000;
    // k % 5 picks the prefix and k / 5 the number, for example k = 7 gives "ab1"; the 2000 names
    // are distinct, 400 for each prefix.
    auto nameOf = [&](unsigned k) { return kPrefixes[k % 5] + std::to_wstring(k / 5); };
    struct Row {
        unsigned seed;
        unsigned receptionsPerThousand;
    };
    for (const Row& row : { Row { 1, 0 }, Row { 2, 5 }, Row { 3, 100 } }) {
        SCOPED_TRACE(row.seed);
        std::mt19937 random(row.seed);
        Util::Message message(L"c", 1, 0);
        std::map<std::wstring, Value> expected;
        for (int turn = 0; turn < 6000; ++turn) {
            enum Turn { kReception, kBlock, kTaking, kText };
            unsigned draw = random() % 1000;
            // Below the row's rate a reply is received. Otherwise draw % 8 chooses: 0 adds a
            // block, 1 takes a text, and the other six values add a text.
            Turn kind = draw < row.receptionsPerThousand ? kReception
                : draw % 8 == 0                          ? kBlock
                : draw % 8 == 1                          ? kTaking
                                                         : kText;
            std::wstring name = nameOf(random() % kNames);
            std::wstring text = L"v" + std::to_wstring(turn);
            std::string block = "b" + std::to_string(turn);
            switch (kind) {
            case kReception: {
                // A reply naming a few names, some of them twice: the later value wins.
                std::string reply = "QMSG2.0 c 1.0\n";
                for (int k = 0; k < 6; ++k) {
                    std::wstring received = nameOf(random() % kNames);
                    std::wstring value = text + L"r" + std::to_wstring(k);
                    reply += fixture::utf8(received) + ":" + fixture::utf8(value) + "\n";
                    // The map is updated in the order of the reply's lines, so a name that appears
                    // twice keeps its later value, as the message does.
                    expected[received] = value;
                }
                FileLikeStream stream(Util::TypeUTF8, reply + ":\n");
                Util::StreamBuffer in(stream, 0);
                message.Receive(&in);
                break;
            }
            case kBlock:
                message.AddBlockParam(name.c_str(), block.data(), static_cast<CuLong>(block.size()));
                expected[name] = block;
                break;
            case kTaking: {
                std::size_t length = 0;
                Util::CuOwned<char> taken = message.TakeParamUTF8(name.c_str(), length);
                auto found = expected.find(name);
                // Only a text can be taken; the name then holds an empty text, while a block or a
                // missing name gives null.
                if (found != expected.end() && found->second.index() == 0) {
                    ASSERT_NE(taken, nullptr);
                    ASSERT_EQ(std::string(taken.get(), length), fixture::utf8(std::get<0>(found->second)));
                    found->second = std::wstring();
                } else {
                    ASSERT_EQ(taken, nullptr);
                }
                break;
            }
            case kText:
                message.AddParam(name.c_str(), text.c_str());
                expected[name] = text;
                break;
            }
            std::wstring asked = nameOf(random() % kNames);
            auto found = expected.find(asked);
            const wchar_t* got = message.GetParam(asked.c_str());
            if (found != expected.end() && found->second.index() == 0) {
                ASSERT_NE(got, nullptr) << fixture::utf8(asked);
                ASSERT_EQ(std::wstring(got), std::get<0>(found->second));
            } else {
                ASSERT_EQ(got, nullptr) << fixture::utf8(asked);
                CuLong length = -1;
                // A missing name must give no block; a name holding a block must give its bytes
                // exactly.
                const unsigned char* bytes = message.GetParamAsBlock(asked.c_str(), length);
                ASSERT_EQ(bytes == nullptr ? std::string()
                                           : std::string(reinterpret_cast<const char*>(bytes), length),
                    found == expected.end() ? std::string() : std::get<1>(found->second));
            }
        }
        std::string wire = "QMSG2.0 c 1.0\n";
        // The expected wire follows the map's order of wide names, which must match the order Send
        // uses for these names.
        for (const auto& [name, value] : expected) {
            if (value.index() == 0)
                wire += fixture::utf8(name) + ":" + fixture::utf8(std::get<0>(value)) + "\n";
            else
                wire += fixture::utf8(name) + "@" + std::to_string(std::get<1>(value).size()) + "\n"
                    + std::get<1>(value);
        }
        EXPECT_EQ(sent(message), wire + ":\n");
    }
}

// A look-up after each adder costs about the logarithm of the count, as it does in a map
// doing the same: a table that put itself in order again for each look-up costs a
// hundred times the map's here, and is stopped at the bound. Both are measured in the
// processor time of this thread, so a busy machine slows neither, and the sanitizers
// slow both.
TEST(Message, ALookUpAfterEachAdderOfANewNameCostsAboutWhatAMapsDoes)
{
    const int kNames = 40000;
    const int kTimesTheMap = 20;
    const int kNamesBetweenChecks = 1000;
    // Names in an order unlike their sorted one.
    std::vector<std::wstring> names;
    for (int i = 0; i < kNames; ++i)
        names.push_back(L"p" + std::to_wstring(i * 7919 % kNames));

    auto start = fixture::threadCpuTime();
    std::map<std::wstring, std::wstring> map;
    for (int i = 0; i < kNames; ++i) {
        map.insert_or_assign(names[i], std::to_wstring(i));
        ASSERT_NE(map.find(names[i]), map.end());
    }
    // The bound is twenty times the processor time the map needed for the same inserts and
    // look-ups.
    auto bound = kTimesTheMap * (fixture::threadCpuTime() - start);

    start = fixture::threadCpuTime();
    Util::Message message(L"c", 1, 0);
    for (int i = 0; i < kNames; ++i) {
        message.AddIntParam(names[i].c_str(), i);
        ASSERT_EQ(message.GetParamAsInt(names[i].c_str(), -1), i);
        // The time is checked at i = 0, 1000, 2000, … and after the last name, so an ever-slower
        // table fails early instead of running to the end.
        if (i % kNamesBetweenChecks == 0 || i == kNames - 1) {
            ASSERT_LT(fixture::threadCpuTime() - start, bound) << "after " << i << " names";
        }
    }
    // A final pass confirms that no value was lost or mixed up once all names were in.
    for (int i = 0; i < kNames; ++i)
        ASSERT_EQ(message.GetParamAsInt(names[i].c_str(), -1), i);
}

// A new value of a name takes the place of the old one, which the message no longer holds.
TEST(Message, ANameGivenValueAfterValueHoldsOnlyTheLast)
{
    const int kValues = 100000;
    Util::Message message(L"c", 1, 0);
    message.AddIntParam(L"same", -1);
    message.AddParam(L"other", L"x");
    // The baseline is taken after "same" and "other" exist, so only the growth caused by the
    // replacements is measured.
    std::size_t before = heapInUse();
    for (int i = 0; i < kValues; ++i) {
        message.AddIntParam(L"same", i);
        ASSERT_EQ(message.GetParamAsInt(L"same", -1), i);
    }
    // One hundred thousand replacements must raise the heap in use by less than 1 MiB.
    EXPECT_LT(heapInUse() - before, 1u << 20);
    // Only the last value, 99999, is sent.
    EXPECT_EQ(sent(message), "QMSG2.0 c 1.0\nother:x\nsame:99999\n:\n");
}
