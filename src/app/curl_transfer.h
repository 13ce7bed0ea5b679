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
//
// With `ahead`, the transfer is made before its request is known: `settings` name the
// request's origin, and once the connection is up the transfer takes the request's own
// settings (same origin, trust and limits) from the gate and sends that request; when none
// comes within `settings.requestHold`, or the gate closes, it ends without sending anything.
TransferResult performTransfer(const TransferSettings &settings, const std::atomic<bool> &quitting,
                               RequestGate *ahead);

using TransferFunction = TransferResult (*)(const TransferSettings &, const std::atomic<bool> &,
                                            RequestGate *);

} // namespace moltiva
