// The transfer itself: libcurl's part, which the worker thread runs.
#pragma once

#include <memory>

#include "transfer/transfer_settings.h"

namespace moltiva {

// Makes the transfer on the calling thread and returns when the reply is whole or a limit
// ends it; `control->stop()` ends it at once, wherever it waits. The way the platform's proxy
// setting names first is taken, and a proxy is never bypassed: a direct entry after a proxy is
// not tried (waysOf says why), and a proxy that cannot be reached or refuses the tunnel (a 407
// included) ends the transfer at once, one that stays silent at the connect limit; the failure
// names the proxy and its answer. Without a proxy the name is looked up once, within the connect
// limit, and each address gets an attempt, each started 2 s after the one before while none has
// connected, each given the addresses from its own on (libcurl tries them in turn, and the other IP
// family 200 ms after the first); the first attempt whose connection is up sends the request and
// the others end. Through a proxy there is one attempt: the proxy resolves. Once the head is whole,
// a body slower than `settings.slowestBody` bytes a second over a `settings.bodyPaceWindow` fails.
// The proxy query and the name lookup run on threads of their own that the transfer stops waiting
// for when it ends (abandonable_call.h).
//
// With `ahead`, the transfer is made before its request is known: `settings` name the
// request's origin, and once the connection is up the transfer takes the request's own
// settings (same origin, trust and limits) from the gate and sends that request; when none
// comes within `settings.requestHold`, or the gate closes, it ends without sending anything.
TransferResult performTransfer(const TransferSettings &settings,
                               const std::shared_ptr<TransferControl> &control, RequestGate *ahead);

} // namespace moltiva
