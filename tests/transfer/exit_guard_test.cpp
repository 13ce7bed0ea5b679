// The exit guard: when a library calls exit() under a living guard, the orderly end runs before
// every exit handler registered up to the last rearm, and no other handler runs after it.
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "transfer/exit_guard.h"

namespace moltiva {
namespace {

// A library's exit handler, as OpenSSL registers its cleanup: if it runs, the exit status says so.
extern "C" void libraryCleanup()
{
    std::_Exit(2);
}

void orderlyEndSays()
{
    std::fputs("orderly end\n", stderr);
}

class ExitGuardTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ExitGuardTest, RunsTheOrderlyEndBeforeALibraryRegisteredBeforeTheLastRearm)
{
    EXPECT_EXIT(
        {
            const ExitGuard guard(orderlyEndSays);
            std::atexit(libraryCleanup);
            ExitGuard::rearm();
            std::exit(0);
        },
        ::testing::ExitedWithCode(EXIT_FAILURE), "orderly end");
}

TEST_F(ExitGuardTest, RunsFirstWhenTheLibraryRegisteredBeforeTheGuard)
{
    EXPECT_EXIT(
        {
            std::atexit(libraryCleanup);
            const ExitGuard guard(orderlyEndSays);
            std::exit(0);
        },
        ::testing::ExitedWithCode(EXIT_FAILURE), "orderly end");
}

TEST_F(ExitGuardTest, DoesNothingOnceTheProgramEndedItself)
{
    EXPECT_EXIT(
        {
            {
                const ExitGuard guard(orderlyEndSays);
            }
            ExitGuard::rearm();
            std::exit(3);
        },
        ::testing::ExitedWithCode(3), "");
}

} // namespace
} // namespace moltiva
