// The floor of the status lookup: one GET of the store's address with the same libcurl and
// the same trust as the program (the given CA alone, TLS 1.2 or later, HTTP/1.1) and nothing
// else: no Qt, no proxy query, no name lookup of its own, no connection made ahead. Once the
// whole reply is in and its status is 200 it prints
//   reply status=200 bytes=...
// for bench_probe --reply, which times it from exec, after the timeline's moments as the
// program's benchmark build traces them ("trace MOMENT NS", the steady clock): main entered, and
// from libcurl's own times once the reply is in, the connection up (TLS done), the request sent
// (libcurl's pre-transfer moment) and the reply's last byte.
//
//   bare_get URL CA_PEM_FILE
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include <curl/curl.h>

namespace {

struct EasyDeleter {
    void operator()(CURL *handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};

std::string readFile(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error(std::string("cannot read ") + path);
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::size_t onBody(char *data, std::size_t size, std::size_t count, void *user)
{
    static_cast<std::string *>(user)->append(data, size * count);
    return size * count;
}

template <typename T> void set(CURL *easy, CURLoption option, T value)
{
    if (const CURLcode code = curl_easy_setopt(easy, option, value); code != CURLE_OK) {
        throw std::runtime_error("libcurl refused option " + std::to_string(option) + ": " +
                                 curl_easy_strerror(code));
    }
}

using Clock = std::chrono::steady_clock;

void trace(const char *moment, Clock::time_point at)
{
    std::printf("trace %s %lld\n", moment,
                static_cast<long long>(std::chrono::nanoseconds(at.time_since_epoch()).count()));
}

// The moments of a finished transfer, from libcurl's times since its start.
void traceTransfer(CURL *easy, Clock::time_point end)
{
    curl_off_t total = 0;
    curl_off_t connected = 0;
    curl_off_t sent = 0;
    curl_easy_getinfo(easy, CURLINFO_TOTAL_TIME_T, &total);
    curl_easy_getinfo(easy, CURLINFO_APPCONNECT_TIME_T, &connected);
    curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &sent);
    const Clock::time_point start = end - std::chrono::microseconds(total);
    trace("tls", start + std::chrono::microseconds(connected));
    trace("sent", start + std::chrono::microseconds(sent));
    trace("reply", end);
}

// The body of a 200 reply; throws on anything else.
std::string get(const char *url, std::string ca)
{
    if (const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
        throw std::runtime_error(curl_easy_strerror(code));
    }
    const std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) {
        throw std::runtime_error("curl_easy_init failed");
    }
    // The request's header as the program sends it.
    std::unique_ptr<curl_slist, ListDeleter> headers;
    for (const char *line : {"Accept:", "Accept-Encoding: gzip", "Connection: close"}) {
        curl_slist *longer = curl_slist_append(headers.get(), line);
        if (longer == nullptr) {
            throw std::bad_alloc();
        }
        static_cast<void>(headers.release());
        headers.reset(longer);
    }
    std::string body;
    curl_blob blob{.data = ca.data(), .len = ca.size(), .flags = CURL_BLOB_COPY};
    set(easy.get(), CURLOPT_URL, url);
    set(easy.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    set(easy.get(), CURLOPT_NOSIGNAL, 1L);
    set(easy.get(), CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(easy.get(), CURLOPT_USERAGENT, "Mozilla/5.0");
    set(easy.get(), CURLOPT_HTTPHEADER, headers.get());
    set(easy.get(), CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    set(easy.get(), CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NO_PARTIALCHAIN));
    set(easy.get(), CURLOPT_CAINFO_BLOB, &blob);
    set(easy.get(), CURLOPT_CAINFO, static_cast<const char *>(nullptr));
    set(easy.get(), CURLOPT_CAPATH, static_cast<const char *>(nullptr));
    set(easy.get(), CURLOPT_WRITEFUNCTION, onBody);
    set(easy.get(), CURLOPT_WRITEDATA, &body);
    if (const CURLcode code = curl_easy_perform(easy.get()); code != CURLE_OK) {
        throw std::runtime_error(curl_easy_strerror(code));
    }
    traceTransfer(easy.get(), Clock::now());
    long status = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) {
        throw std::runtime_error("status " + std::to_string(status));
    }
    return body;
}

} // namespace

int main(int argc, char *argv[])
{
    trace("main", Clock::now());
    if (argc != 3) {
        std::cerr << "usage: bare_get URL CA_PEM_FILE\n";
        return 2;
    }
    try {
        const std::string body = get(argv[1], readFile(argv[2]));
        // One write, so that the reader sees the line whole.
        std::printf("reply status=200 bytes=%zu\n", body.size());
        std::fflush(stdout);
        return 0;
    } catch (const std::exception &e) {
        std::cerr << "bare_get: " << e.what() << '\n';
        return 1;
    }
}
