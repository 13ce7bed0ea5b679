// The limits a transfer runs under once its connection is up: progress, and the body's pace.
#pragma once

#include <optional>
#include <string>

#include "gathered_reply.h"
#include "transfer/transfer_settings.h"

namespace moltiva::curl_detail {

// Looks at the limits of the attempt whose connection is up (`gathered`, from `host`) at
// `now`: the text of the one it broke, or nothing, with `wait` cut to when they must be looked
// at again. Once the head is whole, each window of the body's pace that has passed starts the
// next.
std::optional<std::string> brokenLimit(Gathered &gathered, const TransferSettings &settings,
                                       const std::string &host, SteadyClock::time_point now,
                                       SteadyClock::duration &wait);

} // namespace moltiva::curl_detail
