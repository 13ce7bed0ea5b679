// Where the transfers' code comes from: linked in, or a module loaded at the first transfer.
#pragma once

#include <string>

#include "app/curl_transfer.h"

namespace moltiva {

// The function that makes transfers, or why there is none.
struct TransferCode {
    TransferFunction perform = nullptr;
    std::string failure;
};

// On Linux the first call loads the transfer module, and with it libcurl and the libraries it
// links: the program's start maps none of them, and the worker thread that makes the first
// transfer pays for the loading. Elsewhere libcurl is linked in. Safe from any thread.
const TransferCode &transferCode();

} // namespace moltiva
