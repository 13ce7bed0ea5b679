// Where a GUI-subsystem program's console lines go.
#include <gtest/gtest.h>

#include "child_process.h"

namespace moltiva {
namespace {

using testing::ChildProcess;
using testing::executableFolder;
using testing::runChild;

// The output is compared as a whole, so a lost or repeated line fails the test.
TEST(WindowsConsole, RedirectedOutputKeepsTheLines)
{
    const auto result = runChild(executableFolder() / "gui-console-probe.exe");
    EXPECT_EQ(result.exitCode, 0U);
    EXPECT_EQ(result.output, "console line from a GUI program\n");
}

TEST(WindowsConsole, WithoutConsoleOrOutputTheLinesAreDropped)
{
    // No text can be read back here, so the exit code is the evidence; an empty wait result would
    // also differ from 0U.
    ChildProcess child(executableFolder() / "gui-console-probe.exe", {},
                       ChildProcess::Output::None);
    EXPECT_EQ(child.waitForExit(30000), 0U);
}

} // namespace
} // namespace moltiva
