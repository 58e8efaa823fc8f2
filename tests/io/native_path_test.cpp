// Native paths, which are Unix paths here, and the processor count against getconf's
// (nproc would count only the processors this process may run on).
#include "io/native_path.h"

#include <gtest/gtest.h>

#include <string>

#include "core/memory.h"
#include "io/active_cpus.h"
#include "support/program_output.h"

using fixture::ProgramOutput;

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

TEST(ActiveCpus, CountsWhatGetconfCounts)
{
    EXPECT_EQ(std::to_string(CuGetNumActiveCpus()) + "\n", ProgramOutput({ "getconf", "_NPROCESSORS_ONLN" }));
}
