// One HTTP GET with libcurl on a worker thread, within size and time limits.
#pragma once

#include <QCoro/QCoroTask>

#include "app/transfer_settings.h"

namespace moltiva {

// One GET on a connection of its own, made on a worker thread: the UI thread never waits on
// the name lookup, the proxy query, the handshake or the CA files. The request carries Host,
// User-Agent, Accept-Encoding: gzip and Connection: close, nothing else: no locale and never
// credentials, whatever the address, a 401 or a proxy's 407 asks. Redirects come back as
// replies. The proxy is the one the platform names for the address.
//
// The first transfer after transferAhead() whose settings match the ones made ahead (same
// scheme, host, port, trust, extra CAs, resolve list and limits) is sent on the connection
// made ahead, if that connection is up or still coming; when it has already failed or stopped
// waiting, the transfer is made as if nothing had been made ahead.
QCoro::Task<TransferResult> transfer(TransferSettings settings);

// Starts a transfer to `settings.url`'s origin before its request is known: the module load,
// the proxy query, the name lookup, TCP and TLS happen now, on a worker thread, and the
// request is sent as soon as transfer() gives it. The next transfer(), whatever it is, ends
// the wait: a transfer that does not match closes the connection made ahead unused; so do the
// end of the program and `settings.requestHold` without a request once connected. A call whose
// settings match the transfer already waiting keeps that one; any other replaces it. Never
// blocks, and may be called before the application object exists.
void transferAhead(TransferSettings settings);

} // namespace moltiva
