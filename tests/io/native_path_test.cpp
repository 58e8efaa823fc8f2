// Native paths, which are Unix paths here.
#include "io/native_path.h"

#include <gtest/gtest.h>

#include "core/memory.h"

// Both conversions return a newly allocated copy that CuFree releases, give an empty string for a
// null path, and, given a buffer, write the unchanged path there and return that buffer.
TEST(NativePath, CopiesThePathEitherWay)
{
    for (auto convert : { CuUnixToNativePath, CuNativeToUnixPath }) {
        wchar_t* copy = convert(L"/a/b", nullptr);
        EXPECT_STREQ(copy, L"/a/b");
        CuFree(copy);
        copy = convert(nullptr, nullptr);
        EXPECT_STREQ(copy, L"");
        CuFree(copy);
        wchar_t buffer[8] = L"zzzzzzz";
        EXPECT_EQ(convert(L"/\u00E9", buffer), buffer);
        EXPECT_STREQ(buffer, L"/\u00E9");
    }
}
