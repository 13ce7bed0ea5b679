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
QCoro::Task<TransferResult> transfer(TransferSettings settings);

} // namespace moltiva
