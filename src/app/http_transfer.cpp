// One GET with libcurl: the handle's settings, the header and body bounds, the time limits,
// the worker thread and the failure texts.
#include "app/http_transfer.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <string_view>

#include <curl/curl.h>

#include <QCoreApplication>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <QCoro/QCoroFuture>

#include "app/system_proxy.h"
#include "core/errors.h"
#include "core/reply_head.h"

namespace moltiva {
namespace {

using Clock = std::chrono::steady_clock;

// Set once the event loop has quit: a transfer still running then ends within one wait, so
// the program's exit never waits on the store.
std::atomic<bool> quitting{false};
constexpr std::chrono::milliseconds longestWait{200};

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
    explicit Gathered(const TransferSettings &transfer)
        : settings(transfer), host(transfer.url.host().toStdString())
    {
    }

    const TransferSettings &settings;
    std::string host;
    ReplyHead head{host, settings.maxHeadBytes};
    QByteArray body;
    // Set by a callback that stopped the transfer; wins over libcurl's own text.
    std::optional<std::string> failure;
    bool connected = false;
    Clock::time_point lastProgress = Clock::now();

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

    bool bodyBytes(std::string_view bytes)
    {
        head.bodyStarted();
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
    gathered.lastProgress = Clock::now();
    return gathered.headerLine(std::string_view(data, size * count)) ? size * count : 0;
}

std::size_t onBody(char *data, std::size_t size, std::size_t count, void *user)
{
    auto &gathered = *static_cast<Gathered *>(user);
    gathered.lastProgress = Clock::now();
    return gathered.bodyBytes(std::string_view(data, size * count)) ? size * count : 0;
}

// The connection is up (TCP, a proxy's tunnel and TLS): the request is about to leave.
int onConnected(void *user, char *, char *, int, int)
{
    auto &gathered = *static_cast<Gathered *>(user);
    gathered.connected = true;
    gathered.lastProgress = Clock::now();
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

// Sets the options of one request; a refusal means this libcurl lacks something we rely on.
class Options {
public:
    explicit Options(CURL *easy) : easy_(easy) {}

    template <typename T> void set(CURLoption option, T value)
    {
        if (const CURLcode code = curl_easy_setopt(easy_, option, value); code != CURLE_OK) {
            throw std::logic_error(std::string("libcurl refused an option: ") +
                                   curl_easy_strerror(code));
        }
    }

private:
    CURL *easy_;
};

TransferResult failed(std::string text, bool untrustedPeer = false)
{
    return TransferResult{.reply = std::nullopt,
                          .failure = std::move(text),
                          .untrustedPeer = untrustedPeer};
}

// Runs on a worker thread until the reply is whole or a limit ends it.
TransferResult perform(const TransferSettings &settings)
{
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (initialised != CURLE_OK) {
        return failed(std::string("libcurl cannot start: ") + curl_easy_strerror(initialised));
    }
    Gathered gathered(settings);
    const std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    const std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!multi || !easy) {
        throw std::bad_alloc();
    }
    char errors[CURL_ERROR_SIZE] = {};
    // Never the user info (credentials) nor the fragment.
    const QByteArray address =
        settings.url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveFragment).toEncoded();
    List headers;
    headers = appended(std::move(headers), "Accept:");
    headers = appended(std::move(headers), "Accept-Encoding: gzip");
    headers = appended(std::move(headers), "Connection: close");
    List resolve;
    for (const std::string &entry : settings.resolve) {
        resolve = appended(std::move(resolve), entry.c_str());
    }
    const std::optional<std::string> proxy = systemProxyFor(settings.url);

    Options options(easy.get());
    options.set(CURLOPT_URL, address.constData());
    options.set(CURLOPT_PROTOCOLS_STR, "http,https");
    options.set(CURLOPT_ERRORBUFFER, errors);
    options.set(CURLOPT_NOSIGNAL, 1L);
    options.set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    options.set(CURLOPT_USERAGENT, "Mozilla/5.0");
    options.set(CURLOPT_HTTPHEADER, headers.get());
    // Redirects, content decoding and logins stay ours: none of them is left to libcurl.
    options.set(CURLOPT_FOLLOWLOCATION, 0L);
    options.set(CURLOPT_HTTPAUTH, static_cast<unsigned long>(CURLAUTH_NONE));
    options.set(CURLOPT_PROXYAUTH, static_cast<unsigned long>(CURLAUTH_NONE));
    options.set(CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
    options.set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    options.set(CURLOPT_SSL_VERIFYPEER, 1L);
    options.set(CURLOPT_SSL_VERIFYHOST, 2L);
    options.set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.inactivity.count()));
    options.set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(settings.maxBodyBytes));
    options.set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    options.set(CURLOPT_HEADERFUNCTION, onHeader);
    options.set(CURLOPT_HEADERDATA, &gathered);
    options.set(CURLOPT_WRITEFUNCTION, onBody);
    options.set(CURLOPT_WRITEDATA, &gathered);
    options.set(CURLOPT_PREREQFUNCTION, onConnected);
    options.set(CURLOPT_PREREQDATA, &gathered);
    if (resolve) {
        options.set(CURLOPT_RESOLVE, resolve.get());
    }
    if (proxy) {
        options.set(CURLOPT_PROXY, proxy->c_str());
    }
#ifdef _WIN32
    // A private CA rarely publishes revocation lists; an unreachable list is not a refusal.
    options.set(CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
    const bool withExtra = settings.trust == Trust::extraOnly;
#else
    // A trusted certificate must lead to a CA: a server's own certificate among the trusted
    // ones does not make it a trust anchor.
    options.set(CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NO_PARTIALCHAIN));
    const bool withExtra = settings.trust != Trust::system;
#endif
    curl_blob extra{.data = const_cast<char *>(settings.extraCaPem.constData()),
                    .len = static_cast<std::size_t>(settings.extraCaPem.size()),
                    .flags = CURL_BLOB_COPY};
    if (withExtra) {
        options.set(CURLOPT_CAINFO_BLOB, &extra);
    }
    if (settings.trust == Trust::extraOnly) {
        options.set(CURLOPT_CAINFO, static_cast<const char *>(nullptr));
        options.set(CURLOPT_CAPATH, static_cast<const char *>(nullptr));
    }

    const Attached attached(multi.get(), easy.get());
    for (;;) {
        int running = 0;
        if (const CURLMcode code = curl_multi_perform(multi.get(), &running); code != CURLM_OK) {
            return failed(std::string("libcurl: ") + curl_multi_strerror(code));
        }
        if (running == 0) {
            break;
        }
        const Clock::time_point now = Clock::now();
        if (now >= settings.deadline) {
            return failed("No whole reply from " + gathered.host + " within " +
                          std::to_string(settings.exchangeTimeout.count()) + " ms");
        }
        if (gathered.connected && now - gathered.lastProgress >= settings.inactivity) {
            return failed("No progress from " + gathered.host + " for " +
                          std::to_string(settings.inactivity.count()) + " ms");
        }
        if (quitting.load()) {
            return failed("The program is ending");
        }
        auto wait = std::min<Clock::duration>(settings.deadline - now, longestWait);
        if (gathered.connected) {
            wait = std::min<Clock::duration>(wait,
                                             gathered.lastProgress + settings.inactivity - now);
        }
        const auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
        curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(std::max<long long>(waitMs, 1)),
                        nullptr);
    }

    int left = 0;
    CURLcode code = CURLE_OK;
    while (const CURLMsg *message = curl_multi_info_read(multi.get(), &left)) {
        if (message->msg == CURLMSG_DONE) {
            code = message->data.result;
        }
    }
    if (gathered.failure) {
        return failed(*gathered.failure);
    }
    long proxyStatus = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_HTTP_CONNECTCODE, &proxyStatus);
    switch (code) {
    case CURLE_OK:
        return TransferResult{.reply = gathered.reply(), .failure = {}, .untrustedPeer = false};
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
    const std::string detail = errors[0] != '\0' ? errors : curl_easy_strerror(code);
    if (proxyStatus == 407) {
        return failed("The proxy " + proxy.value_or("named by the environment") +
                      " asks for a login (407), and no credentials are ever sent");
    }
    if (isTlsFailure(code)) {
        return failed("SSL handshake failed: " + detail,
                      code == CURLE_PEER_FAILED_VERIFICATION);
    }
    return failed(detail);
}

void watchForQuit()
{
    static const bool watching = [] {
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                         [] { quitting.store(true); });
        return true;
    }();
    static_cast<void>(watching);
}

// The transfers' own threads: a transfer waiting on a silent peer holds one for up to its
// time limits, which must not hold up other work in the application's shared pool.
QThreadPool &workers()
{
    static QThreadPool pool;
    static const bool sized = [] {
        pool.setMaxThreadCount(8);
        return true;
    }();
    static_cast<void>(sized);
    return pool;
}

} // namespace

QCoro::Task<TransferResult> transfer(TransferSettings settings)
{
    watchForQuit();
    auto promise = std::make_shared<QPromise<TransferResult>>();
    QFuture<TransferResult> future = promise->future();
    promise->start();
    workers().start([promise, settings = std::move(settings)] {
        promise->addResult(perform(settings));
        promise->finish();
    });
    co_return co_await future;
}

} // namespace moltiva
