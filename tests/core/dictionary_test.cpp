// The dictionary: case rules of the keys, the fallback chain, enumeration order, the
// formatted setters and whole-chain copies.
#include "core/dictionary.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

typedef std::vector<std::pair<std::wstring, std::wstring>> Listing;

void collect(const wchar_t* key, const wchar_t* value, void* user)
{
    static_cast<Listing*>(user)->emplace_back(key, value);
}

Listing enumerated(CuDict* dict, bool all = false)
{
    Listing listing;
    (all ? CuDictEnumerateAll : CuDictEnumerate)(dict, collect, &listing);
    return listing;
}

// Kills its dictionaries when the test ends, also the members of a copied chain.
class Dicts {
public:
    ~Dicts()
    {
        for (CuDict* dict : owned)
            CuDictKill(dict);
    }
    CuDict* add(CuDict* dict)
    {
        EXPECT_NE(dict, nullptr);
        owned.push_back(dict);
        return dict;
    }
    CuDict* make(CuLong caseInsensitive, const Listing& entries)
    {
        CuDict* dict = add(CuDictNew(caseInsensitive));
        for (const auto& [key, value] : entries)
            CuDictSet(dict, key.c_str(), value.c_str());
        return dict;
    }

private:
    std::vector<CuDict*> owned;
};

} // namespace

TEST(Dictionary, CaseOfTheKeys)
{
    struct Row {
        CuLong caseInsensitive;
        Listing sets;
        Listing expected; // in enumeration order
    };
    const Row rows[] = {
        { 1, { { L"Content-Type", L"a" }, { L"content-type", L"b" } }, { { L"Content-Type", L"b" } } },
        { 0, { { L"content-type", L"b" }, { L"Content-Type", L"a" } },
            { { L"Content-Type", L"a" }, { L"content-type", L"b" } } },
        // Only ASCII letters fold; '_' sorts after the upper-case letters, as wcsicmp orders it.
        { 1, { { L"b_", L"1" }, { L"BA", L"2" }, { L"\u00e9", L"3" }, { L"\u00c9", L"4" } },
            { { L"BA", L"2" }, { L"b_", L"1" }, { L"\u00c9", L"4" }, { L"\u00e9", L"3" } } },
        { 0, { { L"k", L"" }, { L"k", L"second" }, { L"", L"empty key" } },
            { { L"", L"empty key" }, { L"k", L"second" } } },
    };
    for (const Row& row : rows) {
        Dicts dicts;
        CuDict* dict = dicts.make(row.caseInsensitive, row.sets);
        EXPECT_EQ(enumerated(dict), row.expected)
            << "first key " << testing::PrintToString(row.sets[0].first);
        EXPECT_EQ(CuDictGetSize(dict), static_cast<CuLong>(row.expected.size()));
    }
}

TEST(Dictionary, LookupFallsBackAlongTheChain)
{
    Dicts dicts;
    CuDict* d1 = dicts.make(0, { { L"a", L"1" }, { L"e", L"" } });
    CuDict* d2 = dicts.make(1, { { L"a", L"2" }, { L"B", L"3" } });
    CuDict* d3 = dicts.make(0, { { L"z", L"26" } });
    CuDictSetSubordinate(d1, d2);
    CuDictSetSubordinate(d2, d3);

    EXPECT_STREQ(CuDictGet(d1, L"a"), L"1");
    EXPECT_STREQ(CuDictGet(d1, L"b"), L"3"); // d2 looks up with its own flag
    EXPECT_STREQ(CuDictGet(d1, L"z"), L"26");
    EXPECT_EQ(CuDictGet(d1, L"c"), nullptr);
    EXPECT_STREQ(CuDictGetD(d1, L"c", L"x"), L"x");
    EXPECT_STREQ(CuDictGetD(d1, L"e", L"x"), L""); // an empty value is a value
    EXPECT_STREQ(CuDictGetD(d1, nullptr, L"x"), L"x");
    EXPECT_STREQ(CuDictGetD(nullptr, L"a", L"x"), L"x");
    EXPECT_EQ(CuDictGetSize(d1), 2);

    const Listing all = { { L"a", L"1" }, { L"e", L"" }, { L"a", L"2" }, { L"B", L"3" }, { L"z", L"26" } };
    EXPECT_EQ(enumerated(d1, true), all);
    EXPECT_EQ(enumerated(d1), (Listing { { L"a", L"1" }, { L"e", L"" } }));

    CuDictSetSubordinate(d1, nullptr);
    EXPECT_EQ(CuDictGet(d1, L"b"), nullptr);
}

TEST(Dictionary, SettersAndClear)
{
    Dicts dicts;
    CuDict* dict = dicts.make(0, { { L"keep", L"v" } });
    CuDictSet(dict, L"keep", nullptr);
    CuDictSet(dict, nullptr, L"v");
    EXPECT_EQ(enumerated(dict), (Listing { { L"keep", L"v" } }));

    CuDictSetS32(dict, L"neg", -5);
    CuDictSetS32(dict, L"min", INT32_MIN);
    CuDictSetDouble(dict, L"half", 0.5);
    CuDictSetDouble(dict, L"big", 1e40);
    EXPECT_STREQ(CuDictGet(dict, L"neg"), L"-5");
    EXPECT_STREQ(CuDictGet(dict, L"min"), L"-2147483648");
    EXPECT_STREQ(CuDictGet(dict, L"half"), L"0.500000");
    EXPECT_STREQ(CuDictGet(dict, L"big"), L"10000000000000000303786028427003666890752.000000");

    CuDict* sub = dicts.make(0, { { L"s", L"1" } });
    CuDictSetSubordinate(dict, sub);
    CuDictClear(dict);
    EXPECT_EQ(CuDictGetSize(dict), 0);
    EXPECT_STREQ(CuDictGet(dict, L"s"), L"1");

    // NULL handles are taken quietly.
    CuDictSet(nullptr, L"k", L"v");
    CuDictClear(nullptr);
    CuDictKill(nullptr);
    CuDictSetSubordinate(nullptr, sub);
    EXPECT_EQ(CuDictGetSize(nullptr), 0);
    EXPECT_EQ(CuDictCopy(nullptr), nullptr);
    EXPECT_TRUE(enumerated(nullptr, true).empty());
}

TEST(Dictionary, CopyTakesTheWholeChainAndTheFlag)
{
    Dicts dicts;
    CuDict* d1 = dicts.make(1, { { L"Host", L"h" } });
    CuDict* d2 = dicts.make(0, { { L"b", L"3" } });
    CuDict* d3 = dicts.make(0, { { L"c", L"4" } });
    CuDictSetSubordinate(d1, d2);
    CuDictSetSubordinate(d2, d3);

    // Killing a copy kills the chain members it made (the sanitizer build sees leaks),
    // also when its subordinate was changed afterwards.
    CuDict* copy = dicts.add(CuDictCopy(d1));
    CuDictKill(CuDictCopy(d1));
    CuDict* replaced = CuDictCopy(d1);
    CuDictSetSubordinate(replaced, nullptr);
    CuDictKill(replaced);

    CuDictSet(d1, L"Host", L"changed");
    CuDictSet(d2, L"b", L"changed");
    CuDictSetSubordinate(d2, nullptr);
    CuDictSet(copy, L"HOST", L"copy");

    EXPECT_EQ(enumerated(copy, true), (Listing { { L"Host", L"copy" }, { L"b", L"3" }, { L"c", L"4" } }));
    EXPECT_EQ(enumerated(d1, true), (Listing { { L"Host", L"changed" }, { L"b", L"changed" } }));
}

TEST(Dictionary, AChainCannotLoop)
{
    // d1 -> d2 -> d3: linking any member to one before it, or to itself, is refused and
    // leaves its subordinate as it was, so lookups and copies still end.
    Dicts dicts;
    CuDict* d1 = dicts.make(0, { { L"a", L"1" } });
    CuDict* d2 = dicts.make(0, { { L"b", L"2" } });
    CuDict* d3 = dicts.make(0, { { L"c", L"3" } });
    CuDict* other = dicts.make(0, { { L"o", L"4" } });
    CuDictSetSubordinate(d1, d2);
    CuDictSetSubordinate(d2, d3);
    CuDictSetSubordinate(d3, other);
    const struct {
        CuDict* dict;
        CuDict* sub;
    } refused[] = { { d2, d1 }, { d3, d1 }, { d3, d2 }, { d1, d1 }, { other, d1 }, { other, other } };
    for (const auto& row : refused)
        CuDictSetSubordinate(row.dict, row.sub);
    EXPECT_EQ(CuDictGet(d1, L"missing"), nullptr);
    EXPECT_EQ(
        enumerated(d1, true), (Listing { { L"a", L"1" }, { L"b", L"2" }, { L"c", L"3" }, { L"o", L"4" } }));
    CuDict* copy = dicts.add(CuDictCopy(d2));
    EXPECT_EQ(enumerated(copy, true), (Listing { { L"b", L"2" }, { L"c", L"3" }, { L"o", L"4" } }));

    // A link that closes no loop is still taken: d3 straight to a fresh dictionary.
    CuDict* fresh = dicts.make(0, { { L"f", L"5" } });
    CuDictSetSubordinate(d3, fresh);
    EXPECT_STREQ(CuDictGet(d1, L"f"), L"5");
    EXPECT_EQ(CuDictGet(d1, L"o"), nullptr);
}
