// Detached tasks: a failure becomes one console line and ends nothing else.
#include <stdexcept>

#include <QCoreApplication>
#include <QTimer>
#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include "console_capture.h"
#include "core/errors.h"
#include "service/detached.h"

namespace moltiva {
namespace {

// The zero timer suspends the coroutine until the event loop runs, so the throw comes after
// runDetached has returned, with no caller left to catch it.
QCoro::Task<void> failAfterATurn(bool *reached)
{
    QTimer timer;
    timer.start(0);
    co_await timer;
    *reached = true;
    throw GeneralFailure("no route to host");
}

TEST(RunDetached, FailureBecomesOneConsoleLineAndNothingElse)
{
    testing::ConsoleCapture console;
    bool reached = false;
    runDetached(failAfterATurn(&reached));
    // At most 1000 turns of up to 10 ms each, so a task that is not resumed fails the check below
    // instead of hanging.
    for (int i = 0; i < 1000 && !reached; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    QCoreApplication::processEvents();

    EXPECT_TRUE(reached);
    EXPECT_EQ(console.text(), "Unhandled asynchronous error: no route to host\n");
}

} // namespace
} // namespace moltiva
