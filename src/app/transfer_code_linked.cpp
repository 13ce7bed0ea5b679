// The transfers' code where libcurl is linked into the program (Windows, macOS).
#include "app/transfer_code.h"

namespace moltiva {

const TransferCode &transferCode()
{
    static const TransferCode code{.perform = &performTransfer, .failure = {}};
    return code;
}

} // namespace moltiva
