// The check both crash-safety tests (Linux and Windows) make on the file a killed saver left.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/preference_file.h"
#include "preference_crash_payload.h"

namespace moltiva::testing {

// The saver writes "payload" (crashPayload(n)) and "n" in each save, n counting up. A kill
// mid-save leaves one complete state: a whole payload, with "n" of the same save or of the one
// before it, never older than what the previous kill left (`lastN`, advanced on success).
inline ::testing::AssertionResult holdsCompleteCrashState(const std::optional<std::string> &bytes,
                                                          std::int64_t &lastN)
{
    if (!bytes) {
        return ::testing::AssertionFailure() << "no preference file";
    }
    const PreferenceMap state = decodePreferences(*bytes);
    const std::optional<std::string> payload = state.getString("payload");
    const std::optional<std::int64_t> payloadN =
        payload ? crashPayloadNumber(*payload) : std::nullopt;
    if (!payloadN) {
        return ::testing::AssertionFailure() << "no complete payload";
    }
    const std::int64_t n = state.getInt("n").value_or(0);
    if (n != *payloadN && n != *payloadN - 1) {
        return ::testing::AssertionFailure() << "n " << n << " vs payload " << *payloadN;
    }
    if (n < lastN) {
        return ::testing::AssertionFailure() << "n " << n << " is older than " << lastN;
    }
    lastN = n;
    return ::testing::AssertionSuccess();
}

} // namespace moltiva::testing
