// The unmangled entry points. Double frees and leaks show up under the sanitizer build.
#include "core/foreign_entry_points.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Memory from stub_Calloc arrives zeroed, checked here at its last byte, and can then be grown or
// released through stub_Realloc.
TEST(ForeignEntryPoints, ReallocAndStringLists)
{
    unsigned char* block = static_cast<unsigned char*>(stub_Calloc(8));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[7], 0);
    void* p = block;
    // stub_Realloc takes the pointer's address and updates it in place: growing gives 0, and a
    // size of 0 gives 1 and leaves the pointer null.
    EXPECT_EQ(stub_Realloc(&p, 64), 0);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(stub_Realloc(&p, 0), 1);
    EXPECT_EQ(p, nullptr);

    std::vector<std::wstring> list = { L"one", L"two" };
    // The list goes in as an untyped pointer to a vector of wide strings; index 2 (one past the
    // end) and -1 both give null.
    EXPECT_EQ(stub_StringListGetCount(&list), 2);
    EXPECT_STREQ(stub_StringListGetString(&list, 1), L"two");
    EXPECT_EQ(stub_StringListGetString(&list, 2), nullptr);
    EXPECT_EQ(stub_StringListGetString(&list, -1), nullptr);
}
