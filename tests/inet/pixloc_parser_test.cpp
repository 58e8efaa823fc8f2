// Tests of Util::SimplePixlocParser: one table of Pixlocs with the info keys, parameters
// or exact failure texts they give, then a parser filled by hand and parsed again.
#include "inet/pixloc_parser.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/exceptions.h"

// std::wstring compares its characters with wmemcmp (for equality only where the lengths
// agree). This one takes the C library's place in the test program, the library's calls
// included, and counts the comparisons of the thread that reads the count.
namespace {
// thread_local keeps comparisons on other threads out of the count; ManyParameters zeroes it right
// before the parse it measures.
thread_local long wideComparisons = 0;
} // namespace

// The result's sign comes from comparing wchar_t values directly, which is how the standard
// wmemcmp orders them.
extern "C" int wmemcmp(const wchar_t* a, const wchar_t* b, std::size_t n) noexcept
{
    ++wideComparisons;
    // The loop stops at the first differing unit; when n is 0 the call compares nothing and
    // returns 0, as an equal comparison does.
    for (; n > 0; --n, ++a, ++b) {
        if (*a != *b)
            return *a < *b ? -1 : 1;
    }
    return 0;
}

namespace {

using Pairs = std::vector<std::pair<std::wstring, std::wstring>>;

// expectParsed checks every key in this list: keys that a row's info does not name must come back
// null.
const wchar_t* const kInfoKeys[] = { Util::KeyURL, Util::KeyHostname, Util::KeyPort, Util::KeyImageServerRoot,
    Util::KeyRelativeUrl, Util::KeyScriptName, Util::KeyQuery };

// When `failure` is set, the row is expected to throw that text, and `info` and `params` stay
// empty and unused.
struct PixlocRow {
    std::optional<std::wstring> pixloc; // none: a NULL Pixloc
    const wchar_t* failure; // the exact exception text; nullptr when the Pixloc parses
    Pairs info; // every info key that must be set; the others must be absent
    Pairs params; // in the order of GetParamNames
};

// The info of a Pixloc on http://srv/media/ with the given relative part, script and query.
Pairs onMedia(const std::wstring& rel, const std::wstring& script, const std::wstring& query)
{
    return { { L"url", L"http://srv/media/" + rel }, { L"hostname", L"srv" }, { L"port", L"80" },
        { L"imageServerRoot", L"/media" }, { L"relUrl", rel }, { L"script", script }, { L"query", query } };
}

// Turns a null into a printable text, so absent values can go through EXPECT_EQ and show in its
// message.
std::wstring shown(const wchar_t* text) { return text == nullptr ? L"(absent)" : text; }

void expectParsed(const Util::SimplePixlocParser& parser, const PixlocRow& row)
{
    for (const wchar_t* key : kInfoKeys) {
        // If several info entries name the key, the last one wins; if none does, the key must be
        // absent.
        std::wstring expected = L"(absent)";
        for (const auto& [name, value] : row.info)
            if (name == key)
                expected = value;
        EXPECT_EQ(shown(parser.GetPixlocInfo(key)), expected) << "key " << key;
    }
    // The names are collected in row order, so GetParamNames must give the same names, once each,
    // in the same order.
    std::vector<std::wstring> names;
    for (const auto& [name, value] : row.params) {
        names.push_back(name);
        EXPECT_EQ(shown(parser.GetParam(name.c_str())), value) << "parameter " << name;
    }
    EXPECT_EQ(parser.GetParamNames(), names);
}

TEST(PixlocParser, TableOfPixlocs)
{
    const std::wstring B = L"http://srv/media/";
    const PixlocRow rows[] = {
        // The overall form.
        { std::nullopt, L"NULL Pixloc in constructor", {}, {} },
        { L"HTTP://srv/media/a", L"Invalid Pixloc: HTTP://srv/media/a", {}, {} },
        { L"ftp://srv/media/a", L"Invalid Pixloc: ftp://srv/media/a", {}, {} },
        { L"http:/", L"Invalid Pixloc: http:/", {}, {} },
        { L"", L"Invalid Pixloc: ", {}, {} },
        { L"http://srv", L"Invalid Pixloc: http://srv", {}, {} },
        { L"http://srv/", L"Invalid Pixloc: http://srv/", {}, {} },
        { L"http://srv/media", L"Invalid Pixloc: http://srv/media", {}, {} },
        { L"http:///media/a.jpg", nullptr,
            { { L"url", L"http:///media/a.jpg" }, { L"hostname", L"" }, { L"port", L"80" },
                { L"imageServerRoot", L"/media" }, { L"relUrl", L"a.jpg" }, { L"script", L"a.jpg" },
                { L"query", L"" } },
            {} },
        { L"http://srv:81/m/x", nullptr,
            { { L"url", L"http://srv:81/m/x" }, { L"hostname", L"srv:81" }, { L"port", L"81" },
                { L"imageServerRoot", L"/m" }, { L"relUrl", L"x" }, { L"script", L"x" }, { L"query", L"" } },
            {} },
        { L"http://a:b:81/m/x", nullptr,
            { { L"url", L"http://a:b:81/m/x" }, { L"hostname", L"a:b:81" }, { L"port", L"81" },
                { L"imageServerRoot", L"/m" }, { L"relUrl", L"x" }, { L"script", L"x" }, { L"query", L"" } },
            {} },
        { L"http://srv:/m/x", nullptr,
            { { L"url", L"http://srv:/m/x" }, { L"hostname", L"srv:" }, { L"port", L"" },
                { L"imageServerRoot", L"/m" }, { L"relUrl", L"x" }, { L"script", L"x" }, { L"query", L"" } },
            {} },
        { L"http://srv/media/", nullptr,
            { { L"url", L"http://srv/media/" }, { L"hostname", L"srv" }, { L"port", L"80" },
                { L"imageServerRoot", L"/media" }, { L"relUrl", L"" } },
            {} },
        { L"http://srv//x/y", nullptr,
            { { L"url", L"http://srv//x/y" }, { L"hostname", L"srv" }, { L"port", L"80" },
                { L"imageServerRoot", L"/" }, { L"relUrl", L"x/y" }, { L"script", L"x/y" },
                { L"query", L"" } },
            {} },
        // Where the query starts.
        { B + L"a/b.jpg?w=1&h=2", nullptr, onMedia(L"a/b.jpg?w=1&h=2", L"a/b.jpg", L"w=1&h=2"),
            { { L"w", L"1" }, { L"h", L"2" } } },
        { B + L"a/b/w=1", nullptr, onMedia(L"a/b/w=1", L"a/b", L"w=1"), { { L"w", L"1" } } },
        { B + L"w=1", nullptr, onMedia(L"w=1", L"w=1", L""), {} },
        { B + L"?w=1", nullptr, onMedia(L"?w=1", L"", L"w=1"), { { L"w", L"1" } } },
        { B + L"a/b?c/d=1", nullptr, onMedia(L"a/b?c/d=1", L"a/b", L"c/d=1"), { { L"c/d", L"1" } } },
        { B + L"a%20b&c?w=1", nullptr, onMedia(L"a%20b&c?w=1", L"a b", L"w=1"), { { L"w", L"1" } } },
        // Names and values.
        { B + L"?a&b=c", nullptr, onMedia(L"?a&b=c", L"", L"a&b=c"), { { L"a&b", L"c" } } },
        { B + L"?x=1&", nullptr, onMedia(L"?x=1&", L"", L"x=1&"), { { L"x", L"1" } } },
        { B + L"?x=", nullptr, onMedia(L"?x=", L"", L"x="), { { L"x", L"" } } },
        { B + L"?w=1&w=2&h=3&w=4", nullptr, onMedia(L"?w=1&w=2&h=3&w=4", L"", L"w=1&w=2&h=3&w=4"),
            { { L"w", L"4" }, { L"h", L"3" } } },
        { B + L"?x", L"Missing value for ?x at x", {}, {} },
        { B + L"?v=x&y", L"Missing value for ?v=x&y at y", {}, {} },
        { B + L"?=1", L"Invalid url ?=1 at =1", {}, {} },
        { B + L"?v=1&=2", L"Invalid url ?v=1&=2 at =2", {}, {} },
        // Escapes.
        { B + L"?v=%41%u00E9+%2B", nullptr, onMedia(L"?v=%41%u00E9+%2B", L"", L"v=%41%u00E9+%2B"),
            { { L"v", L"A\u00e9 +" } } },
        { B + L"?v=%U20aC", nullptr, onMedia(L"?v=%U20aC", L"", L"v=%U20aC"), { { L"v", L"\u20ac" } } },
        { B + L"?v=%26x&w=1", nullptr, onMedia(L"?v=%26x&w=1", L"", L"v=%26x&w=1"),
            { { L"v", L"&x" }, { L"w", L"1" } } },
        { B + L"?v=%00", L"Illegal url encoding at 0", {}, {} },
        { B + L"?v=%u0000x", L"Illegal url encoding at 0x", {}, {} },
        { B + L"?v=%G1", L"Illegal url encoding at G1", {}, {} },
        { B + L"?v=%u00G9", L"Illegal url encoding at G9", {}, {} },
        { B + L"?v=%4", L"Illegal url encoding at ", {}, {} },
        { B + L"a%zz", L"Illegal url encoding at zz", {}, {} },
        { B + L"?v=a\\", L"Illegal escape at ", {}, {} },
        { B + L"?v=\\&w=1", L"Illegal escape at &w=1", {}, {} },
        { B + L"?v=\\+", nullptr, onMedia(L"?v=\\+", L"", L"v=\\+"), { { L"v", L"\\+" } } },
        { B + L"?v=\\%41", nullptr, onMedia(L"?v=\\%41", L"", L"v=\\%41"), { { L"v", L"\\A" } } },
        { B + L"?v=\\%4", L"Illegal url encoding at ", {}, {} },
        { B + L"?v=%5C%26&w=1", nullptr, onMedia(L"?v=%5C%26&w=1", L"", L"v=%5C%26&w=1"),
            { { L"v", L"\\&" }, { L"w", L"1" } } },
        { B + L"?v=%5C", L"Illegal escape at ", {}, {} },
        { B + L"?v=\\'a&w=1", nullptr, onMedia(L"?v=\\'a&w=1", L"", L"v=\\'a&w=1"),
            { { L"v", L"\\'a" }, { L"w", L"1" } } },
        // Quoting.
        { B + L"?v='a&b'&w=1", nullptr, onMedia(L"?v='a&b'&w=1", L"", L"v='a&b'&w=1"),
            { { L"v", L"'a&b'" }, { L"w", L"1" } } },
        { B + L"?v=\"a&b\"&w=1", nullptr, onMedia(L"?v=\"a&b\"&w=1", L"", L"v=\"a&b\"&w=1"),
            { { L"v", L"\"a&b\"" }, { L"w", L"1" } } },
        { B + L"?v='a\"b'&w=1", nullptr, onMedia(L"?v='a\"b'&w=1", L"", L"v='a\"b'&w=1"),
            { { L"v", L"'a\"b'" }, { L"w", L"1" } } },
        { B + L"?v=%27a&b%27&w=1", nullptr, onMedia(L"?v=%27a&b%27&w=1", L"", L"v=%27a&b%27&w=1"),
            { { L"v", L"'a&b'" }, { L"w", L"1" } } },
        { B + L"?v='a&w=1", nullptr, onMedia(L"?v='a&w=1", L"", L"v='a&w=1"), { { L"v", L"'a&w=1" } } },
    };
    for (const PixlocRow& row : rows) {
        // A missing optional passes a null pointer, which reaches the "NULL Pixloc in constructor"
        // case.
        const wchar_t* pixloc = row.pixloc ? row.pixloc->c_str() : nullptr;
        SCOPED_TRACE(::testing::Message() << "Pixloc " << shown(pixloc));
        try {
            // The constructor parses at once, so any failure is thrown here.
            Util::SimplePixlocParser parser(pixloc);
            // A row that expects a failure but parses fails here, and the message names the text
            // that was expected.
            EXPECT_EQ(row.failure, nullptr) << "parsed, expected " << row.failure;
            expectParsed(parser, row);
        } catch (const Util::BaseException& e) {
            // A row that expects success but throws fails here, as "(absent)" against the thrown
            // text.
            EXPECT_EQ(shown(e.what()), shown(row.failure));
        }
    }
}

// A parser filled by hand; a failure keeps what was set before it.
TEST(PixlocParser, ParsingAStoredRelativePart)
{
    // A parser built with no arguments has nothing set, and parsing it leaves the script unset.
    Util::SimplePixlocParser parser;
    parser.ParsePixloc();
    EXPECT_EQ(parser.GetPixlocInfo(Util::KeyScriptName), nullptr);
    // An empty relative part is parsed but still sets neither script nor query.
    parser.SetPixlocInfo(Util::KeyRelativeUrl, L"");
    parser.ParsePixloc();
    EXPECT_EQ(parser.GetPixlocInfo(Util::KeyScriptName), nullptr);
    EXPECT_EQ(parser.GetPixlocInfo(Util::KeyQuery), nullptr);

    // These parameters exist before the parse; "w" is later replaced, and "kept" must stay first
    // in the name order.
    parser.SetParam(L"kept", L"1");
    parser.SetParam(L"w", L"old");
    // "b" has no value, so parsing throws, but only after script, query, w and a have been stored.
    parser.SetPixlocInfo(Util::KeyRelativeUrl, L"s?w=2&a=%41&b");
    try {
        parser.ParsePixloc();
        ADD_FAILURE() << "parsed";
    } catch (const Util::BaseException& e) {
        EXPECT_EQ(std::wstring(e.what()), L"Missing value for s?w=2&a=%41&b at b");
    }
    EXPECT_EQ(shown(parser.GetPixlocInfo(Util::KeyScriptName)), L"s");
    EXPECT_EQ(shown(parser.GetPixlocInfo(Util::KeyQuery)), L"w=2&a=%41&b");
    // The parsed value replaces "old", while "w" keeps its place in the name order.
    EXPECT_EQ(shown(parser.GetParam(L"w")), L"2");
    EXPECT_EQ(shown(parser.GetParam(L"a")), L"A");
    // The failed "b" never becomes a parameter, and the names keep the order in which each was
    // first set.
    EXPECT_EQ(parser.GetParamNames(), (std::vector<std::wstring> { L"kept", L"w", L"a" }));

    // The last segment "x=1" holds an '=', so it becomes the query and "t" becomes the script.
    parser.SetPixlocInfo(Util::KeyRelativeUrl, L"t/x=1");
    parser.ParsePixloc();
    EXPECT_EQ(shown(parser.GetPixlocInfo(Util::KeyScriptName)), L"t");
    EXPECT_EQ(shown(parser.GetPixlocInfo(Util::KeyQuery)), L"x=1");
    // A new parse adds its names after the ones already there; it does not clear them.
    EXPECT_EQ(parser.GetParamNames(), (std::vector<std::wstring> { L"kept", L"w", L"a", L"x" }));
    // ParsePixloc reads only the relative part and never fills in the URL.
    EXPECT_EQ(parser.GetPixlocInfo(Util::KeyURL), nullptr);
}

// A name already seen is found in the parameter map, not by a scan of the name list:
// the map's look-ups of 80 000 names compare texts about 50 times a name, a scan tens of
// thousands of times (it took 15 s). The comparisons are counted, not timed, so the
// bound holds on a busy machine and under the sanitizers alike.
TEST(PixlocParser, ManyParameters)
{
    const int count = 80000;
    // The bound is four times the roughly 50 comparisons a name that the map needs, far below what
    // a scan of the name list costs.
    const long kComparisonsPerName = 200;
    std::wstring pixloc = L"http://srv/media/s?";
    for (int i = 0; i < count; ++i)
        pixloc += L"p" + std::to_wstring(i) + L"=" + std::to_wstring(i) + L"&";
    // Repeating the first and last names must replace their values without adding names, so the
    // count stays 80 000.
    pixloc += L"p0=again&p79999=last";
    // The count is zeroed just before the parse, so it covers the constructor's comparisons.
    wideComparisons = 0;
    Util::SimplePixlocParser parser(pixloc.c_str());
    const long compared = wideComparisons;
    // At least one comparison a name shows the replacement wmemcmp is really the one being called;
    // a count of zero would make the upper bound meaningless.
    EXPECT_GT(compared, count) << "the comparisons are not counted here";
    // Here the bound is 80 000 × 200 = 16 000 000 comparisons.
    EXPECT_LT(compared, count * kComparisonsPerName);
    std::vector<std::wstring> names = parser.GetParamNames();
    ASSERT_EQ(names.size(), static_cast<std::size_t>(count));
    // The names keep the order of their first appearance, so index i holds "p" followed by i.
    for (int i : { 0, 1, 40000, count - 1 })
        EXPECT_EQ(names[i], L"p" + std::to_wstring(i));
    EXPECT_EQ(shown(parser.GetParam(L"p0")), L"again");
    EXPECT_EQ(shown(parser.GetParam(L"p40000")), L"40000");
    EXPECT_EQ(shown(parser.GetParam(L"p79999")), L"last");
}

} // namespace
