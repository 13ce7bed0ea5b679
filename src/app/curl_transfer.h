// The transfer itself: libcurl's part, which the worker thread runs.
#pragma once

#include <atomic>

#include "app/transfer_settings.h"

namespace moltiva {

// Makes the transfer on the calling thread and returns when the reply is whole or a limit
// ends it; `quitting` set ends it within 200 ms. A name with several addresses gets one
// attempt per address, each started 2 s after the one before while none has connected, each
// given the addresses from its own on (libcurl tries them in turn, and the other IP family
// 200 ms after the first); the first attempt whose connection is up sends the request and the
// others end. Through a proxy there is one attempt: the proxy resolves.
TransferResult performTransfer(const TransferSettings &settings, const std::atomic<bool> &quitting);

using TransferFunction = TransferResult (*)(const TransferSettings &, const std::atomic<bool> &);

} // namespace moltiva
