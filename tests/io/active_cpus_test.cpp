// The processor count against getconf's (nproc would count only the processors this
// process may run on).
#include "io/active_cpus.h"

#include <gtest/gtest.h>

#include <string>

#include "support/program_output.h"

using fixture::ProgramOutput;

TEST(ActiveCpus, CountsWhatGetconfCounts)
{
    EXPECT_EQ(std::to_string(CuGetNumActiveCpus()) + "\n", ProgramOutput({ "getconf", "_NPROCESSORS_ONLN" }));
}
