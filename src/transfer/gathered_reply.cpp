// An attempt's callbacks, and what they keep of the reply and of the proxy's answer.
#include "gathered_reply.h"

#include <algorithm>
#include <utility>

#include "core/errors.h"
#include "transfer/startup_trace.h"
#include "transfer/transfer_limits.h"

namespace moltiva::curl_detail {

// Collects one attempt's reply as libcurl delivers it, and stops the transfer when a limit is
// passed. The free callbacks at the end recover the Gathered from their user pointer and pass
// header and body bytes to its methods. Until the connected flag is set, header lines count as the
// proxy's; afterwards they build the reply. A method that returns false has stored the failure
// text first, and its callback turns that into a short count or an abort.
std::string Gathered::bodyTooLarge() const
{
    return "The reply from " + host + " is larger than " + std::to_string(settings.maxBodyBytes) +
           " bytes";
}

// The exception is caught here because it must not unwind through libcurl's C code, which calls
// onHeader.
bool Gathered::headerLine(std::string_view line)
{
    try {
        head.line(line);
        return true;
    } catch (const GeneralFailure &e) {
        failure = e.what();
        return false;
    }
}

bool Gathered::proxyLine(std::string_view line)
{
    // The sum is not reset between header blocks, so several proxy answers share one limit.
    proxyHeadBytes += line.size();
    if (proxyHeadBytes > settings.maxHeadBytes) {
        failure = "The proxy's reply header is larger than " +
                  std::to_string(settings.maxHeadBytes) + " bytes";
        return false;
    }
    if (line.starts_with("HTTP/")) {
        // "HTTP/1.1 403 Forbidden" with its CRLF is cut to "403 Forbidden". The std::min calls
        // turn npos into the length, so a line without a space gives an empty answer instead of an
        // exception from substr.
        std::string_view answer = line.substr(std::min(line.find(' '), line.size()));
        answer = answer.substr(0, answer.find_first_of("\r\n"));
        answer.remove_prefix(std::min(answer.find_first_not_of(' '), answer.size()));
        proxyAnswer = std::string(answer.substr(0, limits::proxyAnswerChars));
    }
    return true;
}

bool Gathered::takeRequest()
{
    // This blocks inside libcurl's callback, so the handle makes no progress meanwhile.
    std::optional<TransferSettings> request =
        ahead->take(SteadyClock::now() + settings.requestHold);
    if (!request) {
        failure = "No request came for the connection made ahead to " + host;
        return false;
    }
    // The origin is the same (the gate's giver checks it): only the target changes. An
    // https request is never sent to a proxy as such (it goes through a tunnel), so the
    // target is the path and query alone.
    QByteArray target =
        request->url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (!target.startsWith('/')) {
        target.prepend('/');
    }
    if (const CURLcode code = curl_easy_setopt(easy, CURLOPT_REQUEST_TARGET, target.constData());
        code != CURLE_OK) {
        failure = std::string("libcurl refused the request's address: ") + curl_easy_strerror(code);
        return false;
    }
    // The settings are a reference, so the transfer's other users see the new deadline and limits
    // too.
    settings = std::move(*request);
    return true;
}

bool Gathered::bodyBytes(std::string_view bytes)
{
    head.bodyStarted();
    paceBytes += bytes.size();
    // Checked before appending: with a limit of 10 and 8 bytes held, 2 more fit and 3 fail.
    if (static_cast<std::size_t>(body.size()) + bytes.size() > settings.maxBodyBytes) {
        failure = bodyTooLarge();
        return false;
    }
    body.append(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return true;
}

HttpReply Gathered::reply() const
{
    HttpReply reply;
    reply.status = head.status();
    // Repeated names stay separate entries in order; HttpReply::header returns the first.
    for (const auto &[name, value] : head.fields()) {
        reply.headers.emplaceBack(QByteArray::fromStdString(name),
                                  QByteArray::fromStdString(value));
    }
    reply.body = body;
    return reply;
}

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
    // A blank line ends a header block, so after an interim reply the pace is measured afresh.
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

int onConnected(void *user, char *, char *, int, int)
{
    auto &gathered = *static_cast<Gathered *>(user);
    // A losing attempt leaves its connected flag false.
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
    // Taken after the wait for a request, so that wait does not count as lack of progress.
    gathered.lastProgress = SteadyClock::now();
    traceStartup("sent");
    return CURL_PREREQFUNC_OK;
}

} // namespace moltiva::curl_detail
