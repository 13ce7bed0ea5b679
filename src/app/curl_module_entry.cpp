// What the program looks up in the transfer module once it has loaded it.
#include "app/curl_transfer.h"

// A plain C name, so the program finds it without knowing the compiler's mangling.
extern "C" __attribute__((visibility("default"))) moltiva::TransferFunction
moltivaTransferFunction()
{
    return &moltiva::performTransfer;
}
