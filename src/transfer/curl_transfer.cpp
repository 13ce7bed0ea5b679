// One GET with libcurl: the handle's settings, the header and body bounds, the time limits,
// the proxies and the attempts at each address, and the failure texts.
#include "curl_transfer.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string_view>

#include <curl/curl.h>

#include "core/errors.h"
#include "core/reply_head.h"
#include "name_lookup.h"
#include "system_proxy.h"
#include "transfer/abandonable_call.h"
#include "transfer/exit_guard.h"
#include "transfer/startup_trace.h"

namespace moltiva {
namespace {

using SteadyClock = std::chrono::steady_clock;

// How long one wait lasts at most: a stop wakes the wait at once, the limits are looked at
// after each.
constexpr std::chrono::milliseconds longestWait{200};

std::string milliseconds(SteadyClock::duration duration)
{
    return std::to_string(std::chrono::ceil<std::chrono::milliseconds>(duration).count()) + " ms";
}

struct EasyDeleter {
    void operator()(CURL *handle) const { curl_easy_cleanup(handle); }
};
struct MultiDeleter {
    void operator()(CURLM *handle) const { curl_multi_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};
using List = std::unique_ptr<curl_slist, ListDeleter>;

// The easy handle in the multi handle, taken out before either goes.
class Attached {
public:
    Attached(CURLM *multi, CURL *easy) : multi_(multi), easy_(easy)
    {
        curl_multi_add_handle(multi_, easy_);
    }
    ~Attached() { curl_multi_remove_handle(multi_, easy_); }
    Attached(const Attached &) = delete;
    Attached &operator=(const Attached &) = delete;

private:
    CURLM *multi_;
    CURL *easy_;
};

List appended(List list, const char *line)
{
    curl_slist *longer = curl_slist_append(list.get(), line);
    if (longer == nullptr) {
        throw std::bad_alloc();
    }
    static_cast<void>(list.release());
    return List(longer);
}

// What the callbacks gather on the worker thread while the transfer runs.
struct Gathered {
    explicit Gathered(TransferSettings &transfer)
        : settings(transfer), host(transfer.url.host().toStdString())
    {
    }

    // The transfer's settings, shared by its attempts; a transfer made ahead replaces them with
    // its request's once connected.
    TransferSettings &settings;
    std::string host;
    ReplyHead head{host, settings.maxHeadBytes};
    QByteArray body;
    // Set by a callback that stopped the transfer; wins over libcurl's own text.
    std::optional<std::string> failure;
    // The proxy's answer to CONNECT ("403 Forbidden"), for the text of a refused tunnel, and
    // the bytes of its head so far.
    std::optional<std::string> proxyAnswer;
    std::size_t proxyHeadBytes = 0;
    bool connected = false;
    SteadyClock::time_point lastProgress = SteadyClock::now();
    // Some byte of a reply (a head line or the body) has arrived.
    bool replyBegun = false;
    // Since when the body's pace is measured (the end of the last head), and what came since.
    std::optional<SteadyClock::time_point> paceSince;
    std::size_t paceBytes = 0;
    bool *raceWon = nullptr; // shared by the attempts of one transfer
    bool won = false;
    // A transfer made ahead of its request: where the request comes from.
    RequestGate *ahead = nullptr;
    CURL *easy = nullptr;

    std::string bodyTooLarge() const
    {
        return "The reply from " + host + " is larger than " +
               std::to_string(settings.maxBodyBytes) + " bytes";
    }

    // One line of a header block, CRLF included. False stops the transfer.
    bool headerLine(std::string_view line)
    {
        try {
            head.line(line);
            return true;
        } catch (const GeneralFailure &e) {
            failure = e.what();
            return false;
        }
    }

    // One line of the proxy's reply to CONNECT, which arrives before the tunnel is up. Only its
    // status line is kept, cut short and without its line end: it goes into a failure text.
    bool proxyLine(std::string_view line)
    {
        proxyHeadBytes += line.size();
        if (proxyHeadBytes > settings.maxHeadBytes) {
            failure = "The proxy's reply header is larger than " +
                      std::to_string(settings.maxHeadBytes) + " bytes";
            return false;
        }
        if (line.starts_with("HTTP/")) {
            constexpr std::size_t longestAnswer = 100;
            std::string_view answer = line.substr(std::min(line.find(' '), line.size()));
            answer = answer.substr(0, answer.find_first_of("\r\n"));
            answer.remove_prefix(std::min(answer.find_first_not_of(' '), answer.size()));
            proxyAnswer = std::string(answer.substr(0, longestAnswer));
        }
        return true;
    }

    // Waits for the request of a transfer made ahead and makes it the one that is sent. False
    // when none comes: the transfer ends without sending anything.
    bool takeRequest()
    {
        std::optional<TransferSettings> request =
            ahead->take(SteadyClock::now() + settings.requestHold);
        if (!request) {
            failure = "No request came for the connection made ahead to " + host;
            return false;
        }
        // The origin is the same (the gate's giver checks it): only the target changes. An
        // https request is never sent to a proxy as such (it goes through a tunnel), so the
        // target is the path and query alone.
        QByteArray target = request->url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority |
                                                   QUrl::RemoveFragment);
        if (!target.startsWith('/')) {
            target.prepend('/');
        }
        if (const CURLcode code =
                curl_easy_setopt(easy, CURLOPT_REQUEST_TARGET, target.constData());
            code != CURLE_OK) {
            failure =
                std::string("libcurl refused the request's address: ") + curl_easy_strerror(code);
            return false;
        }
        settings = std::move(*request);
        return true;
    }

    bool bodyBytes(std::string_view bytes)
    {
        head.bodyStarted();
        paceBytes += bytes.size();
        if (static_cast<std::size_t>(body.size()) + bytes.size() > settings.maxBodyBytes) {
            failure = bodyTooLarge();
            return false;
        }
        body.append(bytes.data(), static_cast<qsizetype>(bytes.size()));
        return true;
    }

    HttpReply reply() const
    {
        HttpReply reply;
        reply.status = head.status();
        for (const auto &[name, value] : head.fields()) {
            reply.headers.emplaceBack(QByteArray::fromStdString(name),
                                      QByteArray::fromStdString(value));
        }
        reply.body = body;
        return reply;
    }
};

std::size_t onHeader(char *data, std::size_t size, std::size_t count, void *user)
{
    auto &gathered = *static_cast<Gathered *>(user);
    if (!gathered.connected) {
        // Before the connection is up only a proxy answers: its reply to CONNECT is no part of
        // the store's reply.
        return gathered.proxyLine(std::string_view(data, size * count)) ? size * count : 0;
    }
    gathered.lastProgress = SteadyClock::now();
    gathered.replyBegun = true;
    const std::string_view line(data, size * count);
    if (line == "\r\n" || line == "\n") {
        gathered.paceSince = gathered.lastProgress;
        gathered.paceBytes = 0;
    }
    return gathered.headerLine(std::string_view(data, size * count)) ? size * count : 0;
}

std::size_t onBody(char *data, std::size_t size, std::size_t count, void *user)
{
    auto &gathered = *static_cast<Gathered *>(user);
    gathered.lastProgress = SteadyClock::now();
    gathered.replyBegun = true;
    return gathered.bodyBytes(std::string_view(data, size * count)) ? size * count : 0;
}

// The connection is up (TCP, a proxy's tunnel and TLS): the request is about to leave. The
// first attempt to get here wins the race; any other is stopped before it sends a byte.
int onConnected(void *user, char *, char *, int, int)
{
    auto &gathered = *static_cast<Gathered *>(user);
    if (*gathered.raceWon) {
        return CURL_PREREQFUNC_ABORT;
    }
    *gathered.raceWon = true;
    gathered.won = true;
    gathered.connected = true;
    traceStartup("tls");
    if (gathered.ahead != nullptr && !gathered.takeRequest()) {
        return CURL_PREREQFUNC_ABORT;
    }
    gathered.lastProgress = SteadyClock::now();
    traceStartup("sent");
    return CURL_PREREQFUNC_OK;
}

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

// Sets the options of one request; a refusal means this libcurl lacks something we rely on,
// which depends on the libcurl installed: a failure of the transfer, not of the program.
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

TransferResult failed(std::string text, bool untrustedPeer = false)
{
    TransferResult result;
    result.failure = std::move(text);
    result.untrustedPeer = untrustedPeer;
    return result;
}

// One way to the peer, as the platform's proxy setting names it.
struct Way {
    enum class Kind {
        unnamed, // the setting names no proxy: libcurl reads the environment itself
        direct,  // a direct connection, named among proxies
        proxy,
    };
    Kind kind = Kind::unnamed;
    std::string proxy;

    // The proxy as a failure text names it: its host and port, or where it came from.
    std::string proxyName() const
    {
        if (kind != Kind::proxy) {
            return "named by the environment";
        }
        constexpr std::string_view http = "http://";
        return proxy.starts_with(http) ? proxy.substr(http.size()) : proxy;
    }
};

// One attempt at the transfer: an easy handle with its settings and what it gathers.
class Attempt {
public:
    Attempt(TransferSettings &settings, const Way &way, const std::optional<std::string> &route,
            std::chrono::milliseconds connectLimit, bool *raceWon, RequestGate *ahead)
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
        options.set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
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
    Attempt(const Attempt &) = delete;
    Attempt &operator=(const Attempt &) = delete;

    CURL *easy() const
    {
        return easy_.get();
    }
    Gathered &gathered()
    {
        return gathered_;
    }
    const Gathered &gathered() const
    {
        return gathered_;
    }
    const char *errors() const
    {
        return errors_;
    }

    bool running = false;
    std::optional<CURLcode> result;

private:
    Gathered gathered_;
    std::unique_ptr<CURL, EasyDeleter> easy_;
    List headers_;
    List resolve_;
    QByteArray address_;
    QByteArray extra_;
    char errors_[CURL_ERROR_SIZE] = {};
};

// The status of the proxy's answer to CONNECT; 0 before any answer.
long tunnelStatus(Attempt &attempt)
{
    long status = 0;
    curl_easy_getinfo(attempt.easy(), CURLINFO_HTTP_CONNECTCODE, &status);
    return status;
}

// The proxy's answer to CONNECT when it refused the tunnel (any status outside 200-299), else 0.
long refusedTunnel(Attempt &attempt)
{
    const long status = tunnelStatus(attempt);
    return status >= 200 && status <= 299 ? 0 : status;
}

// Whether the peer answered the attempt's connection with a refusal (nothing listens there).
bool connectionRefused(CURL *easy)
{
    long error = 0;
    curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &error);
#ifdef _WIN32
    return error == WSAECONNREFUSED;
#else
    return error == ECONNREFUSED;
#endif
}

// The text of an attempt that ended at its proxy, before any tunnel to the peer was up: a
// refused tunnel, or a proxy that cannot be reached or did not answer. Nothing otherwise.
std::optional<std::string> proxyFailure(Attempt &attempt, const Way &way, const std::string &detail)
{
    if (attempt.gathered().connected) {
        return std::nullopt;
    }
    if (const long status = refusedTunnel(attempt); status != 0) {
        const std::optional<std::string> &answer = attempt.gathered().proxyAnswer;
        std::string text = "Proxy " + way.proxyName() + " refused the tunnel: " +
                           (answer && !answer->empty() ? *answer : std::to_string(status));
        if (status == 407) {
            text += "; no credentials are ever sent";
        }
        return text;
    }
    if (way.kind != Way::Kind::proxy) {
        return std::nullopt;
    }
    const std::string name = way.proxyName();
    switch (attempt.result.value_or(CURLE_COULDNT_CONNECT)) {
    case CURLE_COULDNT_RESOLVE_PROXY:
        return "Proxy " + name + " not found: " + detail;
    case CURLE_COULDNT_CONNECT:
        return connectionRefused(attempt.easy())
                   ? "Proxy " + name + " refused the connection"
                   : "Proxy " + name + " cannot be reached: " + detail;
    case CURLE_OPERATION_TIMEDOUT:
        // With the tunnel up, the silence was the peer's.
        return tunnelStatus(attempt) == 0
                   ? std::optional("Proxy " + name + " did not answer: " + detail)
                   : std::nullopt;
    case CURLE_PROXY:
        return "Proxy " + name + " failed: " + detail;
    default:
        return std::nullopt;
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

// How an attempt that has ended reads as the transfer's result.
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

// Whether an attempt ended before its way led anywhere, so that the next way may be tried. A
// proxy the setting named ends the transfer however it failed (refused, unreachable, silent):
// the way after it is never a way around it.
bool connectionFailed(Attempt &attempt, const Way &way)
{
    const Gathered &gathered = attempt.gathered();
    if (way.kind == Way::Kind::proxy || gathered.connected || gathered.failure ||
        refusedTunnel(attempt) != 0) {
        return false;
    }
    switch (attempt.result.value_or(CURLE_COULDNT_CONNECT)) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_PROXY:
        return true;
    default:
        return false;
    }
}

// A silent address costs this long before the next one is tried beside it.
constexpr std::chrono::milliseconds nextAddressAfter{2000};

// The transfer by one way: the name looked up once (unless a proxy resolves it), then the
// attempts at each address.
class WayTransfer {
public:
    WayTransfer(TransferSettings &settings, const std::shared_ptr<TransferControl> &control,
                RequestGate *ahead, Way way)
        : settings_(settings), control_(control), ahead_(ahead), way_(std::move(way)),
          host_(settings.url.host().toStdString()),
          port_(settings.url.port(settings.url.scheme() == QLatin1String("https") ? 443 : 80))
    {
    }

    // The result, and whether the next way may be tried: no connection came up by this one.
    std::pair<TransferResult, bool> run()
    {
        const SteadyClock::time_point started = SteadyClock::now();
        connectBy_ = std::min(started + settings_.inactivity, settings_.deadline);
        if (way_.kind != Way::Kind::proxy) {
            const auto addresses = callAbandonable(
                control_, connectBy_, [resolve = settings_.resolve, host = host_, port = port_] {
                    return addressesOf(resolve, host, port);
                });
            if (!addresses) {
                if (control_->stopping()) {
                    return {failed("The program is ending"), false};
                }
                return {failed("Looking up " + host_ + " took longer than " +
                               milliseconds(connectBy_ - started)),
                        true};
            }
            if (addresses->empty()) {
                return {failed("Host " + host_ + " not found"), true};
            }
            routesFor(*addresses);
        }
        return attempts(started);
    }

private:
    // libcurl's resolve entries, one an attempt: each with the addresses from its own on.
    void routesFor(const std::vector<std::string> &addresses)
    {
        for (std::size_t from = 0; from < addresses.size(); ++from) {
            std::string route = host_ + ':' + std::to_string(port_) + ':';
            for (std::size_t i = from; i < addresses.size(); ++i) {
                route += (i == from ? "" : ",") + addresses[i];
            }
            routes_.push_back(std::move(route));
        }
    }

    std::pair<TransferResult, bool> attempts(SteadyClock::time_point started)
    {
        const std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
        if (!multi) {
            throw std::bad_alloc();
        }
        const TransferControl::Waking waking(*control_,
                                             [handle = multi.get()] { curl_multi_wakeup(handle); });
        bool raceWon = false;
        std::vector<std::unique_ptr<Attempt>> attempts;
        std::vector<std::unique_ptr<Attached>> attached;
        const auto startNext = [&] {
            const std::optional<std::string> route =
                routes_.empty() ? std::nullopt
                                : std::optional<std::string>(routes_[attempts.size()]);
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(connectBy_ - SteadyClock::now());
            attempts.push_back(std::make_unique<Attempt>(
                settings_, way_, route, std::max(left, std::chrono::milliseconds(1)), &raceWon,
                ahead_));
            attempts.back()->running = true;
            attached.push_back(std::make_unique<Attached>(multi.get(), attempts.back()->easy()));
        };
        const auto stop = [&](std::size_t i) {
            attempts[i]->running = false;
            attached[i].reset();
        };
        // A failure that ends the transfer however far it got.
        const auto ended = [](std::string text, const Attempt *winner) {
            TransferResult result = failed(std::move(text));
            result.connected = winner != nullptr && winner->gathered().connected;
            result.replyBegun = winner != nullptr && winner->gathered().replyBegun;
            return std::pair{std::move(result), false};
        };
        startNext();
        for (;;) {
            int running = 0;
            if (const CURLMcode code = curl_multi_perform(multi.get(), &running);
                code != CURLM_OK) {
                return ended(std::string("libcurl: ") + curl_multi_strerror(code), nullptr);
            }
            int left = 0;
            while (const CURLMsg *message = curl_multi_info_read(multi.get(), &left)) {
                for (std::size_t i = 0; i < attempts.size(); ++i) {
                    if (message->msg == CURLMSG_DONE &&
                        attempts[i]->easy() == message->easy_handle) {
                        attempts[i]->result = message->data.result;
                        stop(i);
                        break;
                    }
                }
            }
            Attempt *winner = nullptr;
            for (std::size_t i = 0; i < attempts.size(); ++i) {
                if (attempts[i]->gathered().won) {
                    winner = attempts[i].get();
                } else if (raceWon && attempts[i]->running) {
                    stop(i);
                }
            }
            if (winner != nullptr && !winner->running) {
                traceStartup("reply");
                return {resultOf(*winner, settings_, way_), false};
            }
            const bool anyRunning =
                std::any_of(attempts.begin(), attempts.end(),
                            [](const auto &attempt) { return attempt->running; });
            if (!anyRunning) {
                // Every attempt ended before a connection: the first one tried every address.
                Attempt &first = *attempts.front();
                return {resultOf(first, settings_, way_), connectionFailed(first, way_)};
            }
            if (control_->stopping()) {
                return ended("The program is ending", winner);
            }
            const SteadyClock::time_point now = SteadyClock::now();
            if (now >= settings_.deadline) {
                return ended("No whole reply from " + host_ + " within " +
                                 std::to_string(settings_.exchangeTimeout.count()) + " ms",
                             winner);
            }
            auto wait = std::min<SteadyClock::duration>(settings_.deadline - now, longestWait);
            if (winner != nullptr) {
                Gathered &gathered = winner->gathered();
                if (now - gathered.lastProgress >= settings_.inactivity) {
                    return ended("No progress from " + host_ + " for " +
                                     std::to_string(settings_.inactivity.count()) + " ms",
                                 winner);
                }
                wait = std::min<SteadyClock::duration>(wait, gathered.lastProgress +
                                                                 settings_.inactivity - now);
                if (gathered.paceSince) {
                    // A trickle would hold the reply until the deadline: the body must keep a
                    // pace over each window once the head is whole.
                    const auto window = settings_.bodyPaceWindow;
                    if (now - *gathered.paceSince >= window) {
                        const auto least =
                            settings_.slowestBody * static_cast<std::size_t>(window.count()) / 1000;
                        if (gathered.paceBytes < least) {
                            return ended("The reply from " + host_ + " arrives slower than " +
                                             std::to_string(settings_.slowestBody) + " bytes/s",
                                         winner);
                        }
                        gathered.paceSince = now;
                        gathered.paceBytes = 0;
                    }
                    wait =
                        std::min<SteadyClock::duration>(wait, *gathered.paceSince + window - now);
                }
            } else if (attempts.size() < routes_.size()) {
                const SteadyClock::time_point nextStart =
                    started + nextAddressAfter * static_cast<int>(attempts.size());
                if (now >= nextStart) {
                    startNext();
                    continue;
                }
                wait = std::min<SteadyClock::duration>(wait, nextStart - now);
            }
            const auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
            curl_multi_poll(multi.get(), nullptr, 0,
                            static_cast<int>(std::max<long long>(waitMs, 1)), nullptr);
        }
    }

    TransferSettings &settings_;
    const std::shared_ptr<TransferControl> &control_;
    RequestGate *ahead_;
    const Way way_;
    const std::string host_;
    const int port_;
    SteadyClock::time_point connectBy_;
    std::vector<std::string> routes_;
};

// The ways the platform's proxy setting names, in its order, where a proxy is never bypassed:
// a direct entry after a proxy is dropped. Qt's libproxy back end (Linux) appends one whenever
// libproxy names no direct connection, so a fixed proxy comes back as "proxy, direct", just as
// a PAC's "PROXY p; DIRECT" does; on Windows WinHTTP ends a PAC's list at its first DIRECT, and
// Qt names a direct connection only alone. A direct entry before any proxy is the setting's own.
std::vector<Way> waysOf(const std::vector<std::optional<std::string>> &entries)
{
    std::vector<Way> ways;
    bool proxyNamed = false;
    for (const std::optional<std::string> &entry : entries) {
        if (entry) {
            ways.push_back(Way{.kind = Way::Kind::proxy, .proxy = *entry});
            proxyNamed = true;
        } else if (!proxyNamed) {
            ways.push_back(Way{.kind = Way::Kind::direct, .proxy = {}});
        }
    }
    if (ways.empty()) {
        ways.push_back(Way{});
    }
    return ways;
}

} // namespace

std::optional<std::string> startTransferLibrary()
{
    static const CURLcode started = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (started != CURLE_OK) {
        return std::string("libcurl cannot start: ") + curl_easy_strerror(started);
    }
    return std::nullopt;
}

TransferResult performTransfer(const TransferSettings &origin,
                               const std::shared_ptr<TransferControl> &control, RequestGate *ahead)
{
    // A transfer made ahead takes its request's settings (its address and deadline) once
    // connected; the ways below read them from here.
    TransferSettings settings = origin;
    // A slow auto-configuration script may take its time within the deadline, but the program's
    // end never waits for it. Its thread gets a plain copy of the address: nothing it holds is
    // shared with this one.
    const SteadyClock::time_point started = SteadyClock::now();
    const auto proxies =
        settings.proxies
            ? settings.proxies
            : callAbandonable(control, settings.deadline,
                              [address = settings.url.toString(QUrl::FullyEncoded).toStdString()] {
                                  auto named =
                                      systemProxiesFor(QUrl(QString::fromStdString(address)));
                                  // The query may have made Qt's libproxy wrapper, whose exit
                                  // handler must not run while a transfer still asks it.
                                  ExitGuard::rearm();
                                  return named;
                              });
    if (!proxies) {
        return failed(control->stopping() ? std::string("The program is ending")
                                          : "The system's proxy setting gave no answer for " +
                                                settings.url.host().toStdString() + " within " +
                                                milliseconds(settings.deadline - started));
    }
    const std::vector<Way> ways = waysOf(*proxies);
    for (std::size_t i = 0;; ++i) {
        auto [result, nextMayTry] = WayTransfer(settings, control, ahead, ways[i]).run();
        if (!nextMayTry || i + 1 == ways.size() || control->stopping() ||
            SteadyClock::now() >= settings.deadline) {
            return result;
        }
    }
}

} // namespace moltiva
