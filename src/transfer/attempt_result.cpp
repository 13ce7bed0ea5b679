// An ended attempt's result: the whole reply, or the failure's text.
#include "attempt_result.h"

#include <optional>
#include <utility>

#include <curl/curl.h>

#include "attempt_options.h"
#include "proxy_ways.h"

namespace moltiva::curl_detail {
namespace {

bool isTlsFailure(CURLcode code)
{
    switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_USE_SSL_FAILED:
        return true;
    default:
        return false;
    }
}

// The codes of a connection the peer closed (an end of stream, a reset) under a send or a read.
bool isClosedByPeer(CURLcode code)
{
    switch (code) {
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        return true;
    default:
        return false;
    }
}

// The result an ended attempt's code and what it gathered make.
TransferResult resultOfCode(Attempt &attempt, const TransferSettings &settings, const Way &way)
{
    Gathered &gathered = attempt.gathered();
    const CURLcode code = attempt.result.value_or(CURLE_COULDNT_CONNECT);
    if (gathered.failure) {
        return failed(*gathered.failure);
    }
    switch (code) {
    case CURLE_OK: {
        TransferResult whole;
        whole.reply = gathered.reply();
        return whole;
    }
    case CURLE_COULDNT_RESOLVE_HOST:
        return failed("Host " + gathered.host + " not found");
    case CURLE_FILESIZE_EXCEEDED:
        return failed(gathered.bodyTooLarge());
    case CURLE_OUT_OF_MEMORY:
        // libcurl keeps one header line up to 100 KiB, more than our bound on them all: a
        // longer one ends here before the reader sees it.
        if (gathered.body.isEmpty()) {
            return failed("The reply header from " + gathered.host + " is larger than " +
                          std::to_string(settings.maxHeadBytes) + " bytes");
        }
        break;
    default:
        break;
    }
    const std::string detail =
        attempt.errors()[0] != '\0' ? attempt.errors() : curl_easy_strerror(code);
    if (std::optional<std::string> text = proxyFailure(attempt, way, detail)) {
        return failed(std::move(*text));
    }
    if (isTlsFailure(code)) {
        return failed("SSL handshake failed: " + detail, code == CURLE_PEER_FAILED_VERIFICATION);
    }
    return failed(detail);
}

} // namespace

std::string milliseconds(SteadyClock::duration duration)
{
    return std::to_string(std::chrono::ceil<std::chrono::milliseconds>(duration).count()) + " ms";
}

TransferResult failed(std::string text, bool untrustedPeer)
{
    TransferResult result;
    result.failure = std::move(text);
    result.untrustedPeer = untrustedPeer;
    return result;
}

TransferResult resultOf(Attempt &attempt, const TransferSettings &settings, const Way &way)
{
    TransferResult result = resultOfCode(attempt, settings, way);
    const Gathered &gathered = attempt.gathered();
    result.connected = gathered.connected;
    result.replyBegun = gathered.replyBegun;
    result.dropped = gathered.connected && !gathered.replyBegun && !gathered.failure &&
                     isClosedByPeer(attempt.result.value_or(CURLE_OK));
    return result;
}

} // namespace moltiva::curl_detail
