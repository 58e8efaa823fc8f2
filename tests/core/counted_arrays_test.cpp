// Counted arrays: the block layout callers rely on, copies that own their strings, and
// the string setters' index rules.
#include "core/counted_arrays.h"

#include <gtest/gtest.h>

#include <cstddef>

TEST(CountedArrays, NewBlocksAreZeroedAndCounted)
{
    CuArrayS32* ints = CuArrayS32New(3);
    CuArrayDouble* doubles = CuArrayDoubleNew(2);
    CuArrayString* strings = CuArrayStringNew(2);
    // ASSERT stops here, so the dereferences below never touch a NULL block.
    ASSERT_TRUE(ints != nullptr && doubles != nullptr && strings != nullptr);
    EXPECT_EQ(ints->count, 3);
    EXPECT_EQ(doubles->count, 2);
    EXPECT_EQ(strings->count, 2);
    // New blocks are zero-filled: the last int is 0, the last double is 0.0 and each string slot
    // is NULL.
    EXPECT_EQ(ints->data[2], 0);
    EXPECT_EQ(doubles->data[1], 0.0);
    EXPECT_EQ(strings->data[1], nullptr);
    // The count comes first and the elements follow at their own alignment.
    EXPECT_EQ(offsetof(CuArrayS32, data), 4u);
    // The 4-byte count is followed by padding, so the doubles start on an 8-byte boundary.
    EXPECT_EQ(offsetof(CuArrayDouble, data), 8u);
    EXPECT_EQ(offsetof(CuArrayString, data), 8u);

    ints->data[0] = -7;
    // INT32_MAX and -7 check that the copy keeps the full value range and the sign.
    ints->data[2] = INT32_MAX;
    doubles->data[1] = 2.5;
    CuArrayS32* intCopy = CuArrayS32Copy(ints);
    CuArrayDouble* doubleCopy = CuArrayDoubleCopy(doubles);
    ASSERT_TRUE(intCopy != nullptr && doubleCopy != nullptr);
    EXPECT_EQ(intCopy->count, 3);
    EXPECT_EQ(intCopy->data[0], -7);
    EXPECT_EQ(intCopy->data[2], INT32_MAX);
    EXPECT_EQ(doubleCopy->data[1], 2.5);

    // A zero count still gives a real block. A negative count gives NULL, and a NULL source gives
    // a NULL copy.
    CuArrayS32* none = CuArrayS32New(0);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->count, 0);
    EXPECT_EQ(CuArrayS32New(-1), nullptr);
    EXPECT_EQ(CuArrayStringNew(-1), nullptr);
    EXPECT_EQ(CuArrayS32Copy(nullptr), nullptr);
    EXPECT_EQ(CuArrayStringCopy(nullptr), nullptr);

    CuArrayS32Free(ints);
    CuArrayS32Free(intCopy);
    CuArrayS32Free(none);
    CuArrayDoubleFree(doubles);
    CuArrayDoubleFree(doubleCopy);
    CuArrayStringFree(strings);
    // Freeing NULL is accepted.
    CuArrayStringFree(nullptr);
}

TEST(CountedArrays, StringsAreOwnedCopies)
{
    CuArrayString* a = CuArrayStringNew(3);
    wchar_t text[] = L"first";
    // Set returns 0 when it stores the text.
    EXPECT_EQ(CuArrayStringSet(a, 0, text), 0);
    // Changing the caller's buffer afterwards leaves the stored text alone, so Set keeps a copy of
    // its own.
    text[0] = L'F';
    EXPECT_STREQ(a->data[0], L"first");
    // The two bytes after "caf" are the UTF-8 form of U+00E9, which the expectation shows widened
    // to one wide character.
    EXPECT_EQ(CuArrayStringSetC8(a, 1, "caf\xc3\xa9"), 0);
    EXPECT_STREQ(a->data[1], L"caf\u00e9");
    EXPECT_EQ(CuArrayStringSetC8(a, 2, "\xff"), 0); // malformed UTF-8 decodes to empty
    EXPECT_STREQ(a->data[2], L"");

    // Indexes outside the array change nothing and report no failure.
    for (CuLong i : { -1, 3, INT32_MAX }) {
        EXPECT_EQ(CuArrayStringSet(a, i, L"x"), 0) << i;
        EXPECT_EQ(CuArrayStringSetC8(a, i, "x"), 0) << i;
    }
    // A NULL array also returns 0 with no effect.
    EXPECT_EQ(CuArrayStringSet(nullptr, 0, L"x"), 0);

    CuArrayString* copy = CuArrayStringCopy(a);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(CuArrayStringSet(a, 0, nullptr), 0); // releases the old text
    EXPECT_EQ(a->data[0], nullptr);
    EXPECT_EQ(CuArrayStringSetC8(a, 1, nullptr), 0);
    EXPECT_EQ(a->data[1], nullptr);
    ASSERT_EQ(copy->count, 3);
    EXPECT_STREQ(copy->data[0], L"first");
    EXPECT_STREQ(copy->data[1], L"caf\u00e9");
    // The copied empty string is a separate allocation, not the source's pointer.
    EXPECT_NE(copy->data[2], a->data[2]);

    // NULL slots are copied as NULL, and non-null ones as new strings.
    CuArrayString* copyWithNulls = CuArrayStringCopy(a);
    ASSERT_NE(copyWithNulls, nullptr);
    EXPECT_EQ(copyWithNulls->data[0], nullptr);
    EXPECT_STREQ(copyWithNulls->data[2], L"");

    CuArrayStringFree(a);
    CuArrayStringFree(copy);
    CuArrayStringFree(copyWithNulls);
}
