// Command execution through /bin/sh: output and error captured apart, byte for byte,
// the shell's status, the capture files (private, unpredictable, removed afterwards),
// and the commands that must not run.
#include "io/command_execution.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/thread_control.h"
#include "support/temporary_directory.h"
#include "support/test_files.h"

namespace {

using fixture::readFileBytes;
using fixture::TemporaryDirectory;
using fixture::writeFileBytes;

namespace fs = std::filesystem;

struct Captured {
    int status;
    std::string output;
    std::string error;
};

Captured run(const char* command)
{
    Captured captured { 0, "unset", "unset" };
    captured.status = CuExec(&captured.output, &captured.error, "%s", command);
    return captured;
}

} // namespace

TEST(CommandExecution, CapturesOutputAndErrorApart)
{
    struct Row {
        const char* command;
        std::string output;
        std::string error;
        int exitStatus;
    };
    const std::vector<Row> rows = {
        { "true", "", "", 0 },
        { "{ printf 'out\\r\\n\\001\\377\\000z'; printf 'err\\r' >&2; }",
            std::string("out\r\n\x01\xFF\0z", 9), "err\r", 0 },
        // The redirections go on the last command of the line, as the shell reads it: a
        // pipeline's last, and a group's whole.
        { "printf 'b\\na\\n' | sort", "a\nb\n", "", 0 },
        { "printf x | { cat >&2; }", "", "x", 0 },
        { "{ echo partial; exit 3; }", "partial\n", "", 3 },
        { "no-such-command-anywhere", "", "no-such-command-anywhere", 127 },
    };
    for (const Row& row : rows) {
        Captured captured = run(row.command);
        EXPECT_EQ(captured.output, row.output) << row.command;
        // The shell's own complaint has its own wording; the part that matters is shown.
        if (row.exitStatus == 127) {
            EXPECT_NE(captured.error.find(row.error), std::string::npos) << captured.error;
        } else {
            EXPECT_EQ(captured.error, row.error) << row.command;
        }
        ASSERT_TRUE(WIFEXITED(captured.status)) << row.command;
        EXPECT_EQ(WEXITSTATUS(captured.status), row.exitStatus) << row.command;
    }
    std::string large;
    EXPECT_EQ(CuExec(&large, "head -c %d /dev/zero", 3 << 20), 0);
    EXPECT_EQ(large, std::string(3 << 20, '\0'));
}

TEST(CommandExecution, CaptureFilesArePrivateAndRemoved)
{
    // The command tells where its output and error go, and with what mode.
    Captured captured
        = run("{ readlink /proc/$$/fd/1; stat -L -c %a /proc/$$/fd/1; readlink /proc/$$/fd/2 >&2; }");
    std::string outputFile = captured.output.substr(0, captured.output.find('\n'));
    std::string errorFile = captured.error.substr(0, captured.error.find('\n'));
    EXPECT_EQ(captured.output.substr(outputFile.size()), "\n600\n");
    EXPECT_EQ(outputFile.rfind("/tmp/CuExec_", 0), 0u) << outputFile;
    EXPECT_EQ(outputFile.substr(outputFile.size() - 4), ".out");
    EXPECT_EQ(errorFile.substr(errorFile.size() - 4), ".err");
    EXPECT_FALSE(fs::exists(outputFile));
    EXPECT_FALSE(fs::exists(errorFile));
    // Every call has files of its own.
    EXPECT_NE(run("readlink /proc/$$/fd/1").output, outputFile + "\n");

    // Without an output string the output still goes to a file, which is removed.
    std::string error;
    EXPECT_EQ(CuExec(nullptr, &error, "{ readlink /proc/$$/fd/1 >&2; }"), 0);
    ASSERT_FALSE(error.empty());
    EXPECT_FALSE(fs::exists(error.substr(0, error.size() - 1)));
}

TEST(CommandExecution, APlantedLinkAtTheOldNameIsLeftAlone)
{
    TemporaryDirectory temporary;
    std::string victim = temporary.path() + "/victim";
    writeFileBytes(victim, "keep");
    std::string planted = "/tmp/CuExec_" + std::to_string(static_cast<int>(ThreadGetId()));
    for (const char* suffix : { ".out", ".err" }) {
        fs::remove(planted + suffix);
        fs::create_symlink(victim, planted + suffix);
    }
    Captured captured = run("{ echo taken; echo taken >&2; }");
    EXPECT_EQ(captured.output, "taken\n");
    EXPECT_EQ(captured.error, "taken\n");
    EXPECT_EQ(readFileBytes(victim), "keep");
    for (const char* suffix : { ".out", ".err" }) {
        EXPECT_TRUE(fs::is_symlink(planted + suffix));
        fs::remove(planted + suffix);
    }
}

TEST(CommandExecution, ACommandTheLimitWouldCutIsNotRun)
{
    TemporaryDirectory temporary;
    std::string marker = temporary.path() + "/ran";
    std::string output = "before", error = "before";
    std::string padding(20000, 'x');
    EXPECT_EQ(CuExec(&output, &error, "touch %s; echo %s", marker.c_str(), padding.c_str()), -1);
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_EQ(output, "before");
    EXPECT_EQ(error, "before");

    // Just within the limit it runs.
    std::string fits(16383 - std::string("touch ; echo ").size() - marker.size(), 'x');
    EXPECT_EQ(CuExec(&output, "touch %s; echo %s", marker.c_str(), fits.c_str()), 0);
    EXPECT_TRUE(fs::exists(marker));
    EXPECT_EQ(output, fits + "\n");
}

TEST(CommandExecution, ThreadsCaptureTheirOwnOutput)
{
    std::vector<std::string> outputs(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < outputs.size(); ++i)
        threads.emplace_back([&outputs, i] { CuExec(&outputs[i], "sleep 0.1; echo %zu", i); });
    for (std::thread& thread : threads)
        thread.join();
    for (std::size_t i = 0; i < outputs.size(); ++i)
        EXPECT_EQ(outputs[i], std::to_string(i) + "\n");
}

TEST(CommandExecution, ACaptureFileThatCannotBeReadLeavesItsString)
{
    // The command takes its own capture file away, or puts a link to a directory in its
    // place (which the call's own clean-up removes).
    struct Row {
        const char* command;
        bool outputKept;
        bool errorKept;
    };
    const std::vector<Row> rows = {
        { "{ rm \"$(readlink /proc/$$/fd/1)\"; echo err >&2; }", true, false },
        { "{ f=\"$(readlink /proc/$$/fd/2)\"; rm \"$f\"; ln -s / \"$f\"; echo out; }", false, true },
        { "{ f=\"$(readlink /proc/$$/fd/1)\"; rm \"$f\"; ln -s / \"$f\"; rm \"$(readlink /proc/$$/fd/2)\"; }",
            true, true },
    };
    for (const Row& row : rows) {
        Captured captured = run(row.command);
        EXPECT_EQ(captured.status, 0) << row.command;
        EXPECT_EQ(captured.output, row.outputKept ? "unset" : "out\n") << row.command;
        EXPECT_EQ(captured.error, row.errorKept ? "unset" : "err\n") << row.command;
    }
}
