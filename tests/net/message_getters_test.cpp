// Two threads reading one message, or one value, at once, as the standard library's
// const members may be called. The same file is built under ThreadSanitizer
// (tests/tsan), where a const getter that writes shows as a race.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "io/stream_buffer.h"
#include "net/message.h"
#include "net/message_entry.h"
#include "support/streams.h"

namespace {

using fixture::FileLikeStream;

const int kParams = 100;
const int kRounds = 3;

std::wstring nameOf(int i) { return L"p" + std::to_wstring(100 + i); }
std::wstring valueOf(int i) { return std::to_wstring(i) + L" caf\u00E9"; }
std::string utf8ValueOf(int i) { return std::to_string(i) + " caf\xC3\xA9"; }
// Long enough that the reader hands its own buffer over instead of copying it.
const std::string kLongText(70000, 'x');

// In order of name, as Send writes it: a block, 100 short texts and one long text.
std::string reply()
{
    std::string text = "QMSG2.0 reply 1.0\nb@3\nxyz";
    for (int i = 0; i < kParams; ++i)
        text += "p" + std::to_string(100 + i) + ":" + utf8ValueOf(i) + "\n";
    return text + "q:" + kLongText + "\n:\n";
}

std::wstring orNull(const wchar_t* text) { return text == nullptr ? L"(null)" : text; }
std::string orNull(const char* text) { return text == nullptr ? "(null)" : text; }

std::string sent(const Util::Message& message)
{
    FileLikeStream sink(Util::TypeUTF8);
    Util::StreamBuffer out(sink, 0);
    message.Send(&out);
    return sink.bytes;
}

// A second thread reads while this one does, each kRounds times.
template <class F> void onTwoThreads(F read)
{
    std::thread other([&] {
        for (int round = 0; round < kRounds; ++round)
            read();
    });
    for (int round = 0; round < kRounds; ++round)
        read();
    other.join();
}

void readAll(const Util::Message& message)
{
    for (int i = 0; i < kParams; ++i) {
        std::wstring name = nameOf(i);
        ASSERT_EQ(orNull(message.GetParam(name.c_str())), valueOf(i));
        std::size_t length = 0;
        ASSERT_EQ(orNull(message.GetParamUTF8(name.c_str(), &length)), utf8ValueOf(i));
        ASSERT_EQ(length, utf8ValueOf(i).size());
        ASSERT_EQ(message.GetParamAsInt(name.c_str(), -1), i);
    }
    ASSERT_EQ(orNull(message.GetParam(L"q")), std::wstring(kLongText.begin(), kLongText.end()));
    ASSERT_EQ(orNull(message.GetParamUTF8(L"q")), kLongText);
    CuLong length = 0;
    const unsigned char* block = message.GetParamAsBlock(L"b", length);
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(block), length), "xyz");
    ASSERT_EQ(message.GetParam(L"missing"), nullptr);
    ASSERT_EQ(sent(message), reply());
}

} // namespace

TEST(MessageGetters, TwoThreadsReadOneReceivedMessage)
{
    FileLikeStream stream(Util::TypeUTF8, reply());
    Util::StreamBuffer in(stream, 0);
    Util::Message message(&in);
    onTwoThreads([&] { readAll(message); });
}

// Added out of order, and enough of them that the look-ups find some names in the
// table's sorted part and some among those added since.
TEST(MessageGetters, TwoThreadsReadOneBuiltMessage)
{
    Util::Message message(L"reply", 1, 0);
    message.AddParam(L"q", std::wstring(kLongText.begin(), kLongText.end()));
    for (int i = kParams - 1; i >= 0; --i)
        message.AddParam(nameOf(i), valueOf(i));
    message.AddBlockParam(L"b", "xyz", 3);
    onTwoThreads([&] { readAll(message); });
}

// Each form of a text is made the first time it is asked for: of a received text the
// wide one, of a wide text the UTF-8 one.
TEST(MessageGetters, TwoThreadsReadOneValue)
{
    Util::MessageEntry received(std::string_view("caf\xC3\xA9"), 4);
    Util::MessageEntry wide(L"caf\u00E9", false);
    for (const Util::MessageEntry* entry : { &received, &wide }) {
        onTwoThreads([&] {
            ASSERT_STREQ(entry->GetString(), L"caf\u00E9");
            std::size_t length = 0;
            ASSERT_STREQ(entry->GetStringUTF8(&length), "caf\xC3\xA9");
            ASSERT_EQ(length, 5u);
            Util::MessageEntry copy(*entry);
            ASSERT_STREQ(copy.GetString(), L"caf\u00E9");
        });
    }
}
