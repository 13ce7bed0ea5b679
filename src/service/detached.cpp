// Tasks nobody awaits, run with their failures written to the console.
#include "service/detached.h"

#include <exception>
#include <string>

#include "console_log.h"

namespace moltiva {
namespace {

QCoro::Task<void> logFailure(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        consoleLine(std::string("Unhandled asynchronous error: ") + e.what());
    } catch (...) {
        consoleLine(std::string_view("Unhandled asynchronous error: unknown exception"));
    }
}

QCoro::Task<void> ignoreResult(QCoro::Task<bool> task)
{
    co_await std::move(task);
}

} // namespace

void runDetached(QCoro::Task<void> task)
{
    // The wrapper is eager and keeps itself alive until it finishes.
    logFailure(std::move(task));
}

void runDetached(QCoro::Task<bool> task)
{
    logFailure(ignoreResult(std::move(task)));
}

} // namespace moltiva
