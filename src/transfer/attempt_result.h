// How an attempt that has ended reads as the transfer's result, and the failures' texts.
#pragma once

#include <string>

#include "gathered_reply.h"
#include "transfer/transfer_settings.h"

namespace moltiva::curl_detail {

class Attempt;
struct Way;

// A duration as a failure text gives it: "1500 ms", rounded up.
std::string milliseconds(SteadyClock::duration duration);

TransferResult failed(std::string text, bool untrustedPeer = false);

// How an attempt that has ended reads as the transfer's result.
TransferResult resultOf(Attempt &attempt, const TransferSettings &settings, const Way &way);

} // namespace moltiva::curl_detail
