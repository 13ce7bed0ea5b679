// One attempt's libcurl options: headers, route, callbacks, proxy, the TLS minimum and trust.
#include "attempt_options.h"

#include <new>
#include <utility>

#include "core/errors.h"
#include "transfer/transfer_limits.h"

namespace moltiva::curl_detail {
namespace {

// Sets the options of one request; a refusal means this libcurl lacks something we rely on,
// which depends on the libcurl installed: a failure of the transfer, not of the program
// (performGuarded in transfers.cpp makes it the transfer's failure text).
class Options {
public:
    explicit Options(CURL *easy) : easy_(easy) {}

    template <typename T> void set(CURLoption option, T value)
    {
        if (const CURLcode code = curl_easy_setopt(easy_, option, value); code != CURLE_OK) {
            throw GeneralFailure("libcurl refused option " + std::to_string(option) + ": " +
                                 curl_easy_strerror(code));
        }
    }

    // An option that only turns something off: a libcurl built without that thing has it off.
    template <typename T> void turnOff(CURLoption option, T value)
    {
        const CURLcode code = curl_easy_setopt(easy_, option, value);
        if (code != CURLE_OK && code != CURLE_NOT_BUILT_IN && code != CURLE_UNKNOWN_OPTION) {
            throw GeneralFailure("libcurl refused option " + std::to_string(option) + ": " +
                                 curl_easy_strerror(code));
        }
    }

private:
    CURL *easy_;
};

// libcurl's name for the oldest TLS it lets a peer speak.
constexpr long curlTlsMinimum(TlsVersion version)
{
    return version == TlsVersion::v1_3 ? CURL_SSLVERSION_TLSv1_3 : CURL_SSLVERSION_TLSv1_2;
}

} // namespace

Attempt::Attempt(TransferSettings &settings, const Way &way,
                 const std::optional<std::string> &route, std::chrono::milliseconds connectLimit,
                 bool *raceWon, RequestGate *ahead)
    : gathered_(settings), easy_(curl_easy_init())
{
    if (!easy_) {
        throw std::bad_alloc();
    }
    gathered_.raceWon = raceWon;
    gathered_.ahead = ahead;
    gathered_.easy = easy_.get();
    headers_ = appended(std::move(headers_), "Accept:");
    headers_ = appended(std::move(headers_), "Accept-Encoding: gzip");
    headers_ = appended(std::move(headers_), "Connection: close");
    if (route) {
        resolve_ = appended(std::move(resolve_), route->c_str());
    } else {
        for (const std::string &entry : settings.resolve) {
            resolve_ = appended(std::move(resolve_), entry.c_str());
        }
    }
    // Never the user info (credentials) nor the fragment.
    address_ = settings.url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveFragment).toEncoded();
    extra_ = settings.extraCaPem;

    Options options(easy_.get());
    options.set(CURLOPT_URL, address_.constData());
    options.set(CURLOPT_PROTOCOLS_STR, "http,https");
    options.set(CURLOPT_ERRORBUFFER, errors_);
    options.set(CURLOPT_NOSIGNAL, 1L);
    // Taking the handle out never waits for libcurl's own name lookup (a proxy's name): the
    // transfer ends at once, and the lookup's thread ends on its own.
    options.set(CURLOPT_QUICK_EXIT, 1L);
    options.set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    options.set(CURLOPT_USERAGENT, "Mozilla/5.0");
    options.set(CURLOPT_HTTPHEADER, headers_.get());
    // Redirects, content decoding and logins stay ours: none of them is left to libcurl.
    options.set(CURLOPT_FOLLOWLOCATION, 0L);
    options.turnOff(CURLOPT_HTTPAUTH, static_cast<unsigned long>(CURLAUTH_NONE));
    options.turnOff(CURLOPT_PROXYAUTH, static_cast<unsigned long>(CURLAUTH_NONE));
    options.turnOff(CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
    options.set(CURLOPT_SSLVERSION, curlTlsMinimum(limits::minimumTlsVersion));
    options.set(CURLOPT_SSL_VERIFYPEER, 1L);
    options.set(CURLOPT_SSL_VERIFYHOST, 2L);
    options.set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectLimit.count()));
    options.set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(settings.maxBodyBytes));
    // The proxy's reply to CONNECT reaches the header callback, which keeps its status line.
    options.set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 0L);
    options.set(CURLOPT_HEADERFUNCTION, onHeader);
    options.set(CURLOPT_HEADERDATA, &gathered_);
    options.set(CURLOPT_WRITEFUNCTION, onBody);
    options.set(CURLOPT_WRITEDATA, &gathered_);
    options.set(CURLOPT_PREREQFUNCTION, onConnected);
    options.set(CURLOPT_PREREQDATA, &gathered_);
    if (resolve_) {
        options.set(CURLOPT_RESOLVE, resolve_.get());
    }
    if (way.kind == Way::Kind::proxy) {
        options.set(CURLOPT_PROXY, way.proxy.c_str());
    } else if (way.kind == Way::Kind::direct) {
        options.set(CURLOPT_PROXY, "");
    }
#ifdef _WIN32
    // A private CA rarely publishes revocation lists; an unreachable list is no refusal.
    options.set(CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
    const bool withExtra = settings.trust == Trust::extraOnly;
#else
    // A trusted certificate must lead to a CA: a server's own certificate among the
    // trusted ones does not make it a trust anchor.
    options.set(CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NO_PARTIALCHAIN));
    const bool withExtra = settings.trust != Trust::system;
#endif
    if (withExtra) {
        curl_blob blob{.data = extra_.data(),
                       .len = static_cast<std::size_t>(extra_.size()),
                       .flags = CURL_BLOB_COPY};
        options.set(CURLOPT_CAINFO_BLOB, &blob);
    }
    if (settings.trust == Trust::extraOnly) {
        options.turnOff(CURLOPT_CAINFO, static_cast<const char *>(nullptr));
        options.turnOff(CURLOPT_CAPATH, static_cast<const char *>(nullptr));
    }
}

} // namespace moltiva::curl_detail
