// The 30-day registration window: when it is over, its end, and the default record's start.
#include "core/registration_window.h"

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

namespace moltiva {
namespace {

using namespace std::chrono_literals;
using std::chrono::system_clock;

// 30 days × 86,400 seconds × 1,000; the product is too large for 32 bits.
constexpr std::int64_t windowMs = 2'592'000'000;
// 2024-03-05T09:00:00Z.
constexpr std::int64_t startMs = 1'709'629'200'000;
const system_clock::time_point windowEnd{std::chrono::milliseconds(startMs + windowMs)};

// The clock is compared in microseconds although starts are in milliseconds. The start before the
// epoch ends at -1 ms, so time zero is already past it. At the extremes the answer must come
// without overflow: adding the window to the highest start would not fit in 64 bits.
TEST(RegistrationWindow, IsOverOnlyStrictlyAfterItsEndToTheMicrosecond)
{
    const struct {
        const char *name;
        std::int64_t firstActivationMs;
        system_clock::time_point now;
        bool over;
    } cases[] = {
        {"a microsecond before the end", startMs, windowEnd - 1us, false},
        {"exactly at the end", startMs, windowEnd, false},
        {"a microsecond after the end", startMs, windowEnd + 1us, true},
        {"a start in the future", startMs + windowMs, windowEnd, false},
        {"a start before the epoch", -windowMs - 1, system_clock::time_point{}, true},
        {"the last dated start", 8'640'000'000'000'000, windowEnd, false},
        {"a start beyond the dated range", 8'640'000'000'000'001, windowEnd, false},
        {"a start before the dated range", -8'640'000'000'000'001, windowEnd, true},
        {"the lowest start", std::numeric_limits<std::int64_t>::min(), windowEnd, true},
        {"the highest start", std::numeric_limits<std::int64_t>::max(), windowEnd, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(registrationWindowOver(c.firstActivationMs, c.now), c.over);
    }
}

// Only the start is held to the dated range, which reaches 100,000,000 days from the epoch; the
// last allowed start still gets an end beyond it. An end of 0 is a real time, so an undated start
// is reported by no value instead.
TEST(RegistrationWindow, EndsThirtyDaysAfterItsStartUnlessItStartsUndated)
{
    EXPECT_EQ(registrationWindowEndMs(startMs), startMs + windowMs);
    EXPECT_EQ(registrationWindowEndMs(-windowMs), 0);
    EXPECT_EQ(registrationWindowEndMs(8'640'000'000'000'000), 8'640'000'000'000'000 + windowMs);
    EXPECT_EQ(registrationWindowEndMs(8'640'000'000'000'001), std::nullopt);
    EXPECT_EQ(registrationWindowEndMs(std::numeric_limits<std::int64_t>::max()), std::nullopt);
}

TEST(RegistrationWindow, DefaultStartIsTheWindowBeforeNowInWholeMilliseconds)
{
    // The 123 microseconds are dropped before the window is subtracted, giving 1,764,633,600,000.
    const system_clock::time_point now{std::chrono::microseconds(1'767'225'600'000'123)};
    EXPECT_EQ(defaultFirstActivationMs(now), 1'767'225'600'000 - windowMs);
    // The window that starts there is not over at that instant, only a microsecond later.
    const system_clock::time_point wholeMs{std::chrono::milliseconds(startMs + windowMs)};
    // This needs an instant in whole milliseconds: with a fraction, the start is rounded down and
    // its window is over at once.
    EXPECT_FALSE(registrationWindowOver(defaultFirstActivationMs(wholeMs), wholeMs));
    EXPECT_TRUE(registrationWindowOver(defaultFirstActivationMs(wholeMs), wholeMs + 1us));
}

} // namespace
} // namespace moltiva
