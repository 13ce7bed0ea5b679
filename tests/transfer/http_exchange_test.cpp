// The HTTP exchange against loopback servers: replies, redirects, gzip, limits, time limits,
// trust and the request it sends.
#include "transfer/http_exchange.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include "await_task.h"
#include "core/errors.h"
#include "core/store_urls.h"
#include "loopback_server.h"
#include "scripted_replies.h"

namespace moltiva {
namespace {

using loopback::LoopbackServer;
using loopback::Reply;
using testing::ScriptedReplies;
using testing::TaskOutcome;

// Only the trust differs from the default options, so a test that needs a short time limit starts
// from this and changes that one field.
HttpOptions trustingTestCa()
{
    HttpOptions options;
    options.extraCaPem = LoopbackServer::caCertificate().toPem();
    return options;
}

// The exchange is gone before the request is awaited: a request must not depend on it.
TaskOutcome<HttpReply> fetch(const QUrl &url, const HttpOptions &options = trustingTestCa())
{
    // Lives in this scope, not in the lambda, so it outlasts the wait below, while the exchange is
    // destroyed as soon as the lambda returns its task.
    Transfers transfers;
    QCoro::Task<HttpReply> task = [&] {
        const HttpExchange exchange(transfers, options);
        return exchange.get(url);
    }();
    return testing::awaitTask(std::move(task));
}

// The reply, or a test failure that says how the request ended instead.
HttpReply replyOf(const TaskOutcome<HttpReply> &outcome)
{
    // ADD_FAILURE marks the test as failed but does not leave it, so the caller's own checks still
    // run after this.
    if (!outcome.finished) {
        ADD_FAILURE() << "the request did not finish";
    } else if (outcome.error) {
        try {
            std::rethrow_exception(outcome.error);
        } catch (const std::exception &e) {
            ADD_FAILURE() << "the request failed: " << e.what();
        }
    }
    // An empty reply stands in when there is none, so callers can read its fields without first
    // asking whether the request succeeded.
    return outcome.value.value_or(HttpReply{});
}

// The text of the GeneralFailure the request ended with, or a marker of what happened instead.
std::string failureOf(const TaskOutcome<HttpReply> &outcome)
{
    // The markers for other endings begin with a parenthesis. Tests that accept any GeneralFailure
    // text rely on this: they check that the first character is not '('.
    if (!outcome.finished) {
        return "(did not finish)";
    }
    if (!outcome.error) {
        return "(succeeded with status " + std::to_string(outcome.value->status) + ")";
    }
    try {
        std::rethrow_exception(outcome.error);
    } catch (const GeneralFailure &e) {
        return e.what();
    } catch (const std::exception &e) {
        return std::string("(not a GeneralFailure: ") + e.what() + ")";
    }
}

// A plain HTTP server that answers every request with `head`, then sends `piece` again and
// again (at each turn of the event loop while the client keeps up, or once per `interval`)
// until the client goes or `maxBytes` are out. Sending from a timer rather than on each
// bytesWritten leaves the client, on the same thread, its turns: Wine's sockets report a
// write done at once, so a bytesWritten loop would starve it.
class StreamingServer {
public:
    // Listens on a port the system picks, which is why url() asks the server for its number.
    // Throws when it cannot listen, so a test does not go on against a dead address.
    StreamingServer(QByteArray head, QByteArray piece, std::chrono::milliseconds interval,
                    qint64 maxBytes)
        : head_(std::move(head)), piece_(std::move(piece)), interval_(interval), maxBytes_(maxBytes)
    {
        if (!server_.listen(QHostAddress::LocalHost)) {
            throw std::runtime_error("streaming server cannot listen");
        }
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] { accept(); });
    }

    QUrl url(const QString &path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:") + QString::number(server_.serverPort()) +
                    path);
    }
    // Counts bytes handed to the socket, which may be more than the client has read.
    qint64 sent() const { return sent_; }

private:
    // request_ and answered_ belong to the server, not to the socket, so one object streams to one
    // request. Each test makes a new server for each fetch it streams to.
    void accept()
    {
        QTcpSocket *socket = server_.nextPendingConnection();
        // The send timer is a child of the socket, so deleting the socket on disconnect also stops
        // the sending.
        QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QIODevice::readyRead, socket, [this, socket] {
            // The request may arrive in several parts, so they are collected until the blank line
            // that ends its header. Once answered, later data must not start a second timer.
            request_ += socket->readAll();
            if (!request_.contains("\r\n\r\n") || answered_) {
                return;
            }
            answered_ = true;
            socket->write(head_);
            auto *timer = new QTimer(socket);
            QObject::connect(timer, &QTimer::timeout, socket, [this, socket] { send(socket); });
            // An interval of zero fires at each turn of the event loop; any other interval sets
            // the pace of a slow body.
            timer->start(interval_);
        });
    }

    void send(QTcpSocket *socket)
    {
        // Sending pauses while four pieces wait unsent, which bounds the memory used for a client
        // that reads slowly: with pieces of 64 KiB, nothing is added at 256 KiB or more. The total
        // is checked before a write, so the last piece may pass maxBytes_ unless the total is a
        // multiple of the piece. The connection stays open after the last piece.
        if (sent_ < maxBytes_ && socket->bytesToWrite() < 4 * piece_.size()) {
            sent_ += socket->write(piece_);
        }
    }

    QTcpServer server_;
    QByteArray head_;
    QByteArray piece_;
    std::chrono::milliseconds interval_;
    qint64 maxBytes_;
    QByteArray request_;
    bool answered_ = false;
    // Grows by what write() reports and is compared with maxBytes_ before each piece.
    qint64 sent_ = 0;
};

// Each test gets a fresh script and server, so request counts start at zero. The script is
// declared first because the server is built on it, and replies added to it later are still
// served.
class HttpExchangeTest : public ::testing::Test {
protected:
    ScriptedReplies script;
    LoopbackServer server{script};
};

// Error statuses must come back as replies, not as exceptions: replyOf would report a failure if a
// 404 or 503 made the request throw.
TEST_F(HttpExchangeTest, ReturnsStatusHeadersAndBodyWhateverTheStatus)
{
    const struct {
        int status;
        const char *reason;
        QByteArray body;
    } cases[] = {
        {200, "OK", "{\"active\":true}"},
        {200, "OK", ""},
        {400, "Bad Request", "bad"},
        {401, "Unauthorized", "who are you"},
        {403, "Forbidden", "no"},
        {404, "Not Found", "<html>not here</html>"},
        {418, "I'm a teapot", "short and stout"},
        {500, "Internal Server Error", "oops"},
        {503, "Service Unavailable", "later"},
    };
    for (const auto &c : cases) {
        Reply reply = Reply::withStatus(c.status, c.reason, c.body);
        reply.headers.emplaceBack("Content-Type", "application/json; charset=utf-8");
        reply.headers.emplaceBack("X-Store", "moltiva");
        // Each round replaces the reply scripted for the same path by the round before.
        script.on("/status", reply);

        const HttpReply got = replyOf(fetch(server.url(QStringLiteral("/status"))));
        EXPECT_EQ(got.status, c.status);
        EXPECT_EQ(got.body, c.body) << c.status;
        // Header names are asked for in another case than they were sent in, since HTTP names
        // ignore case. An absent header gives nullopt, which differs from a header with an empty
        // value.
        EXPECT_EQ(got.header("content-type"), "application/json; charset=utf-8") << c.status;
        EXPECT_EQ(got.header("X-STORE"), "moltiva") << c.status;
        EXPECT_EQ(got.header("X-Missing"), std::nullopt);
    }
}

TEST_F(HttpExchangeTest, FollowsEachRedirectStatusToTheFinalReply)
{
    script.on("/final", Reply::ok("final body", "text/plain"));
    for (const int status : {301, 302, 303, 307, 308}) {
        // The server keeps the requests of all rounds, so each round looks only at those added
        // after this count.
        const qsizetype before = server.requests().size();
        script.on("/moved",
                  Reply::redirect(status, server.url(QStringLiteral("/final")).toEncoded()));

        const HttpReply got = replyOf(fetch(server.url(QStringLiteral("/moved"))));
        EXPECT_EQ(got.status, 200) << status;
        EXPECT_EQ(got.body, "final body") << status;
        // The headers are those of the final reply alone; the Location of the redirect must not be
        // carried over into it.
        EXPECT_EQ(got.header("Location"), std::nullopt) << status;
        const QList<loopback::Request> seen = server.requests().mid(before);
        // Stops the test here if the count is wrong, because seen[1] is read next.
        ASSERT_EQ(seen.size(), 2) << status;
        EXPECT_EQ(seen[1].method, "GET");
        EXPECT_EQ(seen[1].target, "/final");
    }
}

TEST_F(HttpExchangeTest, ResolvesRelativeRedirectTargets)
{
    script.on("/a/b/final", Reply::ok("relative ok"));
    script.on("/a/root", Reply::ok("root ok"));
    // Targets are resolved against /a/b/start: "final?x=1" replaces the last segment and gives
    // /a/b/final?x=1, while "../root" goes up one level to /a/root. The last one names a host but
    // no scheme, so it takes the scheme of the request that was redirected.
    const struct {
        QByteArray location;
        QByteArray target;
        QByteArray body;
    } cases[] = {
        {"final?x=1", "/a/b/final?x=1", "relative ok"},
        {"../root", "/a/root", "root ok"},
        {"/a/b/final", "/a/b/final", "relative ok"},
        {"//127.0.0.1:" + QByteArray::number(server.port()) + "/a/root", "/a/root", "root ok"},
    };
    for (const auto &c : cases) {
        script.on("/a/b/start", Reply::redirect(302, c.location));
        const HttpReply got = replyOf(fetch(server.url(QStringLiteral("/a/b/start"))));
        EXPECT_EQ(got.body, c.body) << c.location.constData();
        // The body shows which page answered; the target also shows that the query was kept.
        EXPECT_EQ(server.requests().back().target, c.target) << c.location.constData();
    }
}

TEST_F(HttpExchangeTest, FollowsFiveRedirectsInARowButNotSix)
{
    script.on("/final", Reply::ok("done"));
    // /hop1 -> /hop2 -> ... -> /hop6 -> /final
    for (int i = 1; i <= 6; ++i) {
        // The last hop leads to /final, so starting at /hopN takes 7 - N redirects: five from
        // /hop2 and six from /hop1.
        const QByteArray next = i == 6 ? "/final" : "/hop" + QByteArray::number(i + 1);
        script.on("/hop" + QByteArray::number(i), Reply::redirect(302, next));
    }

    EXPECT_EQ(replyOf(fetch(server.url(QStringLiteral("/hop2")))).body, "done"); // 5 redirects

    const qsizetype before = server.requests().size();
    EXPECT_EQ(failureOf(fetch(server.url(QStringLiteral("/hop1")))), "Redirect limit exceeded");
    // The requests are /hop1 to /hop6. The reply to the last is the sixth redirect, so /final is
    // never asked for.
    EXPECT_EQ(server.requests().size() - before, 6) << "the sixth redirect is not followed";
}

// The message must name a loop, not the redirect limit, so the loop has to be noticed before the
// limit is reached.
TEST_F(HttpExchangeTest, DetectsRedirectLoops)
{
    script.on("/self", Reply::redirect(307, "/self"));
    script.on("/ping", Reply::redirect(302, "/pong"));
    // Back at /ping with a fragment added: loops have to be compared without the fragment, or this
    // address would count as a new one.
    script.on("/pong", Reply::redirect(302, "/ping#fragment-is-not-sent"));
    for (const QString &path : {QStringLiteral("/self"), QStringLiteral("/ping")}) {
        EXPECT_EQ(failureOf(fetch(server.url(path))), "Redirect loop detected")
            << path.toStdString();
    }
}

TEST_F(HttpExchangeTest, RefusesRedirectsFromHttpsToHttpAndFollowsTheOtherWay)
{
    if (!LoopbackServer::serverTlsAvailable()) {
        GTEST_SKIP() << "needs the test server over TLS";
    }
    // A second server without TLS, so that one redirect can lead from https down to http and
    // another up from http to https.
    ScriptedReplies plainScript;
    LoopbackServer plain{plainScript, LoopbackServer::Transport::Http};
    plainScript.on("/up", Reply::redirect(302, server.url(QStringLiteral("/secure")).toEncoded()));
    plainScript.on("/insecure", Reply::ok("in the clear"));
    script.on("/secure", Reply::ok("secure"));
    script.on("/down", Reply::redirect(301, plain.url(QStringLiteral("/insecure")).toEncoded()));

    EXPECT_EQ(failureOf(fetch(server.url(QStringLiteral("/down")))),
              "Redirect from https to http refused");
    // Checked before the next fetch, which does send a request to the plain server. Being empty
    // shows that the redirect was refused before anything went out in the clear.
    EXPECT_TRUE(plain.requests().isEmpty());

    EXPECT_EQ(replyOf(fetch(plain.url(QStringLiteral("/up")))).body, "secure");
}

TEST_F(HttpExchangeTest, RefusesRedirectsThatCannotBeFollowed)
{
    script.on("/file", Reply::redirect(302, "file:///etc/passwd"));
    script.on("/ftp", Reply::redirect(302, "ftp://127.0.0.1/x"));
    // A redirect status without a Location has no target. It must fail like the forbidden schemes
    // and not be returned as a 302 reply.
    script.on("/nowhere", Reply::withStatus(302, "Found", "no location"));
    for (const QString &path :
         {QStringLiteral("/file"), QStringLiteral("/ftp"), QStringLiteral("/nowhere")}) {
        const std::string failure = failureOf(fetch(server.url(path)));
        // rfind with position 0 tests for a prefix: only the start of the message is fixed here,
        // as the rest may differ between the three cases.
        EXPECT_EQ(failure.rfind("Redirect ", 0), 0U) << path.toStdString() << ": " << failure;
    }
}

TEST_F(HttpExchangeTest, DecompressesGzipBodies)
{
    // The long run of one letter compresses well, so a body that was passed on still compressed
    // could not equal this text.
    const QByteArray json = "{\"brand\":\"Moltiva\",\"serial\":\"" + QByteArray(2000, 'x') + "\"}";
    script.on("/gz", Reply::gzipped(json, "application/json"));

    const HttpReply got = replyOf(fetch(server.url(QStringLiteral("/gz"))));
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, json);
}

TEST_F(HttpExchangeTest, GzipBodiesCutShortOrInAnotherCodingFail)
{
    const QByteArray json = R"({"firstActivation": 1700000000000, "active": 1})";
    // A gzip header alone takes 10 bytes, so the cut below leaves no compressed data for the
    // decoder to work on.
    Reply cutShort = Reply::gzipped(json, "application/json");
    cutShort.body.truncate(10); // the toolkit's own decoding made this a 200 with no body
    Reply otherCoding = Reply::ok("{}");
    // The client offers only gzip. A body in a coding it cannot undo has to fail, even though
    // these bytes would read as valid JSON.
    otherCoding.headers.emplaceBack("Content-Encoding", "br");
    Reply legacyName = Reply::gzipped(json);
    // Relies on gzipped() adding Content-Encoding as the last header. The name "x-gzip" is an old
    // alias that HTTP treats as gzip, so this one succeeds.
    legacyName.headers.back().second = "x-gzip";
    script.on("/cut", cutShort);
    script.on("/br", otherCoding);
    script.on("/x-gzip", legacyName);

    for (const QString &path : {QStringLiteral("/cut"), QStringLiteral("/br")}) {
        const std::string failure = failureOf(fetch(server.url(path)));
        // Any failure text will do, but an empty one or a marker from failureOf means the request
        // did not end with a GeneralFailure.
        EXPECT_FALSE(failure.empty() || failure.front() == '(')
            << path.toStdString() << ": " << failure;
    }
    EXPECT_EQ(replyOf(fetch(server.url(QStringLiteral("/x-gzip")))).body, json);
}

TEST_F(HttpExchangeTest, BodiesOverTheLimitFail)
{
    // Taken from the default options and pinned to 1048576 on the next line, because the message
    // checked below spells that number out.
    const qint64 limit = HttpOptions{}.maxBodyBytes;
    ASSERT_EQ(limit, 1024 * 1024);
    script.on("/exact", Reply::ok(QByteArray(limit, 'a')));
    script.on("/over", Reply::ok(QByteArray(limit + 1, 'a')));
    // 10 MB of zeros travel as about 10 KB.
    script.on("/bomb", Reply::gzipped(QByteArray(10 * 1000 * 1000, '\0')));

    // The limit itself is still allowed; one byte more fails. The zeros fail too although they
    // travel as few bytes, so the limit applies to the decompressed size.
    EXPECT_EQ(replyOf(fetch(server.url(QStringLiteral("/exact")))).body.size(), limit);
    for (const QString &path : {QStringLiteral("/over"), QStringLiteral("/bomb")}) {
        const std::string failure = failureOf(fetch(server.url(path)));
        EXPECT_NE(failure.find("is larger than 1048576 bytes"), std::string::npos)
            << path.toStdString() << ": " << failure;
    }
}

TEST_F(HttpExchangeTest, AServerThatNeverAnswersFailsAfterTheTransferTimeout)
{
    script.on("/hang", Reply::hang());
    script.on("/warm", Reply::ok("{}"));
    HttpOptions options = trustingTestCa();
    options.inactivityTimeout = std::chrono::milliseconds(300);
    // The first request of a process that trusts extra CAs reads the system's CAs before it
    // starts; that time is not part of the timeout measured here.
    replyOf(fetch(server.url(QStringLiteral("/warm")), options));

    // Started only after the warm-up request, so that reading the CAs does not count.
    QElapsedTimer clock;
    clock.start();
    const std::string failure = failureOf(fetch(server.url(QStringLiteral("/hang")), options));
    const qint64 elapsed = clock.elapsed();

    EXPECT_NE(failure.find("No progress"), std::string::npos) << failure;
    // The toolkit's inactivity timer is a coarse one (within 5 %).
    EXPECT_GE(elapsed, 280);
    // Far above the 300 ms limit to allow for a busy machine, yet low enough to show that the
    // short limit was the one applied.
    EXPECT_LT(elapsed, 2000);
    RecordProperty("elapsed_ms", static_cast<int>(elapsed));
}

TEST_F(HttpExchangeTest, ACertificateFromAnUntrustedCaFails)
{
    if (!LoopbackServer::serverTlsAvailable()) {
        GTEST_SKIP() << "needs the test server over TLS";
    }
    script.on("/status", Reply::ok("must not be read"));
    // Trusting another certificate fails the first handshake, then the one that also trusts
    // the system's CAs.
    QFile unrelated(QStringLiteral(":/loopback_tls/server.pem"));
    ASSERT_TRUE(unrelated.open(QIODevice::ReadOnly));
    // The loop below runs with the system's CAs alone and then with an extra certificate that did
    // not sign the server's. Neither may reach the server, since an extra CA adds trust only in
    // what it signed.
    HttpOptions trustingAnother;
    trustingAnother.extraCaPem = unrelated.readAll();
    for (const HttpOptions &options : {HttpOptions{}, trustingAnother}) {
        SCOPED_TRACE(options.extraCaPem.isEmpty() ? "system CAs" : "another extra CA");
        const std::string failure =
            failureOf(fetch(server.url(QStringLiteral("/status")), options));
        EXPECT_NE(failure.find("SSL"), std::string::npos) << failure;
        // The handshake comes before the request, so a refused certificate means that the server
        // never sees the path or its query.
        EXPECT_TRUE(server.requests().isEmpty());
    }
}

TEST_F(HttpExchangeTest, BrokenRepliesFail)
{
    // The cases cover a status code that is out of range, missing or only partly a number, a reply
    // that is not HTTP, and a connection that closes too early. In the last one 10 bytes are
    // announced and 2 arrive, so the short body must not pass for a whole one.
    const struct {
        const char *name;
        Reply reply;
    } cases[] = {
        {"code below 100", Reply::raw("HTTP/1.1 099 Low\r\nContent-Length: 2\r\n\r\n{}")},
        {"code zero", Reply::raw("HTTP/1.1 000 Zero\r\nContent-Length: 2\r\n\r\n{}")},
        {"no code", Reply::raw("HTTP/1.1 OK\r\nContent-Length: 2\r\n\r\n{}")},
        {"letters for a code", Reply::raw("HTTP/1.1 2x0 OK\r\nContent-Length: 2\r\n\r\n{}")},
        {"not HTTP", Reply::raw("hello there\r\n\r\n{}")},
        {"closed before a reply", Reply::closeConnection()},
        {"closed inside the body", Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n{}")},
    };
    for (const auto &c : cases) {
        script.on("/broken", c.reply);
        const std::string failure = failureOf(fetch(server.url(QStringLiteral("/broken"))));
        // Either an empty text or a leading '(' fails the check, so a broken reply that is
        // accepted shows up with its status in the message.
        EXPECT_FALSE(failure.empty() || failure.front() == '(') << c.name << ": " << failure;
    }
}

TEST_F(HttpExchangeTest, SendsAPlainGetWithExactlyTheHeadersItNeeds)
{
    script.on("/status", Reply::ok("{}"));
    replyOf(fetch(server.url(QStringLiteral("/status?mac=x"))));

    // Asserted because front() needs at least one request.
    ASSERT_EQ(server.requests().size(), 1);
    const loopback::Request request = server.requests().front();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/status?mac=x");
    EXPECT_TRUE(request.body.isEmpty());
    // Lowercased and sorted, so neither the case nor the order of the headers matters, but one
    // more or one fewer fails. This catches headers that libcurl adds by itself, such as Accept.
    QStringList names;
    for (const auto &[name, value] : request.headers) {
        names.append(QString::fromLatin1(name.toLower()));
    }
    names.sort();
    EXPECT_EQ(names.join(QLatin1Char(' ')).toStdString(),
              "accept-encoding connection host user-agent");
    // The port belongs in Host because it is not the default one of the scheme.
    EXPECT_EQ(request.header("Host"), "127.0.0.1:" + QByteArray::number(server.port()));
    EXPECT_EQ(request.header("Accept-Encoding"), "gzip");
    // Each plain request asks the server to close the connection after the reply.
    EXPECT_EQ(request.header("Connection"), "close");
    EXPECT_FALSE(request.header("User-Agent").value_or("").isEmpty());
}

// The store needs no login: neither a challenge nor user info in the address makes the
// client send an Authorization header, and the 401 ends as a reply.
TEST_F(HttpExchangeTest, NeverSendsCredentials)
{
    // Each scheme is tried because an HTTP library may answer a challenge by itself, with a second
    // request that carries credentials.
    for (const QByteArray challenge : {"NTLM", "Negotiate", "Basic realm=\"store\"",
                                       "Digest realm=\"store\", nonce=\"1\", qop=\"auth\""}) {
        Reply unauthorized = Reply::withStatus(401, "Unauthorized", "log in first");
        unauthorized.headers.emplaceBack("WWW-Authenticate", challenge);
        script.on("/private", unauthorized);
        QUrl withUserInfo = server.url(QStringLiteral("/private"));
        // User info in an address is the other source from which a library could build an
        // Authorization header.
        withUserInfo.setUserInfo(QStringLiteral("user:secret"));
        for (const QUrl &url : {server.url(QStringLiteral("/private")), withUserInfo}) {
            SCOPED_TRACE(challenge.toStdString() + " " + url.toString().toStdString());
            const qsizetype before = server.requests().size();
            const HttpReply got = replyOf(fetch(url));
            EXPECT_EQ(got.status, 401);
            EXPECT_EQ(got.body, "log in first");
            const QList<loopback::Request> seen = server.requests().mid(before);
            // Exactly one request shows that the challenge was not answered with a second try; the
            // check after it shows that the first one carried nothing either.
            ASSERT_EQ(seen.size(), 1);
            EXPECT_EQ(seen[0].header("Authorization"), std::nullopt);
        }
    }
}

// The certificate names both 127.0.0.1 and localhost, so only whom the client trusts differs.
TEST_F(HttpExchangeTest, TrustsTheExtraCaForTheHostTheRequestStartsAtOnly)
{
    if (!LoopbackServer::serverTlsAvailable()) {
        GTEST_SKIP() << "needs the test server over TLS";
    }
    // The same server under its other name. Both names share one port and one list of requests, so
    // the counts below cover the two hosts together.
    const QString localhost = QStringLiteral("https://localhost:") + QString::number(server.port());
    script.on("/status", Reply::ok("trusted"));
    script.on("/same-host", Reply::redirect(302, "/status"));
    script.on("/to-localhost",
              Reply::redirect(302, (localhost + QStringLiteral("/status")).toUtf8()));
    script.on("/to-numeric",
              Reply::redirect(302, server.url(QStringLiteral("/status")).toEncoded()));

    // Each name is trusted where a request starts, and through redirects that stay there.
    EXPECT_EQ(replyOf(fetch(QUrl(localhost + QStringLiteral("/same-host")))).body, "trusted");
    EXPECT_EQ(replyOf(fetch(server.url(QStringLiteral("/same-host")))).body, "trusted");

    // Both directions are tried, so the trust cannot be tied to one of the two names: it follows
    // the host of the first address and ends where a redirect leaves that host.
    for (const QUrl &start : {server.url(QStringLiteral("/to-localhost")),
                              QUrl(localhost + QStringLiteral("/to-numeric"))}) {
        SCOPED_TRACE(start.toString().toStdString());
        const qsizetype before = server.requests().size();
        const std::string failure = failureOf(fetch(start));
        EXPECT_EQ(failure.rfind("SSL handshake failed", 0), 0U) << failure;
        // The one request is the redirect's own, as the path checked next confirms. The handshake
        // with the second host failed before a request could be sent there.
        ASSERT_EQ(server.requests().size() - before, 1) << "the other host got a request";
        EXPECT_EQ(server.requests().back().path(), start.path().toUtf8());
    }
}

TEST_F(HttpExchangeTest, BoundsTheReplyHeader)
{
    const QByteArray status = "HTTP/1.1 200 OK\r\n";
    // Fills the header to exactly 65536 bytes. "X-Big: " takes 7 bytes and the two line ends 4,
    // which makes the 11; with the 17 bytes of the status line, 65508 letters remain.
    const QByteArray fits =
        status + "X-Big: " + QByteArray(64 * 1024 - status.size() - 11, 'a') + "\r\n\r\n";
    ASSERT_EQ(fits.size(), 64 * 1024);
    // No Content-Length is sent, so the body runs until the server closes the connection.
    script.on("/fits", Reply::raw(fits + "until the close"));
    // Here 65536 letters come on top of the 28 other bytes, so the header is 28 bytes over the
    // bound.
    script.on("/over", Reply::raw(status + "X-Big: " + QByteArray(64 * 1024, 'a') + "\r\n\r\n"));
    EXPECT_EQ(replyOf(fetch(server.url(QStringLiteral("/fits")))).body, "until the close");
    EXPECT_EQ(failureOf(fetch(server.url(QStringLiteral("/over")))),
              "The reply header from 127.0.0.1 is larger than 65536 bytes");

    // A header line that never ends fails once it passes the bound, long before the server
    // stops sending (after 256 MiB) and long before the client's time limits.
    StreamingServer endless("HTTP/1.1 200 OK\r\nX-Endless: ", QByteArray(64 * 1024, 'a'),
                            std::chrono::milliseconds::zero(), 256LL * 1024 * 1024);
    HttpOptions options = trustingTestCa();
    // Data keeps coming, so this limit should not fire. The 4000 ms checked below stay under it,
    // which shows that the size bound ended the request.
    options.inactivityTimeout = std::chrono::seconds(5);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(failureOf(fetch(endless.url(QStringLiteral("/status")), options)),
              "The reply header from 127.0.0.1 is larger than 65536 bytes");
    EXPECT_LT(clock.elapsed(), 4000);
    // A quarter of what the server would send in all. The count includes bytes still in socket
    // buffers, so it can be far above the 64 KiB the client accepts.
    EXPECT_LT(endless.sent(), 64LL * 1024 * 1024);
}

// Progress keeps the inactivity timer from firing, but not the whole exchange's deadline,
// which runs across redirects.
TEST_F(HttpExchangeTest, AWholeExchangeHasADeadline)
{
    HttpOptions options = trustingTestCa();
    // Much longer than the gaps between bytes or hops below, so only the 600 ms deadline can end
    // these requests.
    options.inactivityTimeout = std::chrono::seconds(5);
    options.exchangeTimeout = std::chrono::milliseconds(600);
    const std::string failure = "No whole reply from 127.0.0.1 within 600 ms";
    replyOf(fetch(server.url(QStringLiteral("/warm")), options)); // reads the system's CAs

    // One byte every 50 ms would need 5000 seconds for the announced body, and each byte counts as
    // progress.
    StreamingServer trickle("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n", "x",
                            std::chrono::milliseconds(50), 100000);
    // Four hops of 200 ms add up to 800 ms. No single hop reaches 600 ms, so the request fails
    // only if the deadline is not restarted at each redirect. Four redirects also stay within the
    // limit of five.
    for (int i = 1; i <= 4; ++i) {
        Reply hop = Reply::redirect(302, "/slow" + QByteArray::number(i + 1));
        hop.delay = std::chrono::milliseconds(200);
        script.on("/slow" + QByteArray::number(i), hop);
    }
    script.on("/slow5", Reply::ok("too late"));

    for (const QUrl &url :
         {trickle.url(QStringLiteral("/status")), server.url(QStringLiteral("/slow1"))}) {
        SCOPED_TRACE(url.toString().toStdString());
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(failureOf(fetch(url, options)), failure);
        // Slightly below 600 ms to leave room for timer accuracy; a much earlier end would mean
        // that something other than the deadline stopped the request.
        EXPECT_GE(clock.elapsed(), 550);
        EXPECT_LT(clock.elapsed(), 3000);
    }
}

// Once the head is whole, a body slower than the pace the options set fails at the end of its
// first window, long before the deadline; one that keeps the pace does not.
TEST_F(HttpExchangeTest, ABodySlowerThanThePaceFails)
{
    HttpOptions options = trustingTestCa();
    // In a window of one second the pace asks for 1024 bytes. The first server sends about 20 in
    // that time, one every 50 ms, and fails.
    options.bodyPaceWindow = std::chrono::milliseconds(1000);
    options.slowestBody = 1024;
    StreamingServer trickle("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n", "x",
                            std::chrono::milliseconds(50), 100000);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(failureOf(fetch(trickle.url(QStringLiteral("/status")), options)),
              "The reply from 127.0.0.1 arrives slower than 1024 bytes/s");
    // Not before the first window is over: a slow start alone must not fail a reply.
    EXPECT_GE(clock.elapsed(), 950);
    EXPECT_LT(clock.elapsed(), 5000);

    // 1024 bytes every 200 ms make about 5120 bytes/s. The six pieces take about 1200 ms, so the
    // body is still arriving when the first window ends and has to pass that check.
    StreamingServer steady("HTTP/1.1 200 OK\r\nContent-Length: 6144\r\n\r\n", QByteArray(1024, 'y'),
                           std::chrono::milliseconds(200), 6144);
    EXPECT_EQ(replyOf(fetch(steady.url(QStringLiteral("/status")), options)).body.size(), 6144);
}

// An option libcurl refuses (here an address longer than it takes) fails that request with
// libcurl's reason, on the transfer's own thread; the program goes on.
TEST_F(HttpExchangeTest, AnOptionLibcurlRefusesFailsTheRequest)
{
    script.on("/status", Reply::ok("must not be asked"));
    // The parameter alone is 9437184 letters long.
    const QUrl huge =
        server.url(QStringLiteral("/status?mac=") + QString(9 * 1024 * 1024, QLatin1Char('a')));
    const std::string failure = failureOf(fetch(huge));
    // Only the start of the message is printed, so that a text containing the address cannot flood
    // the log.
    EXPECT_NE(failure.find("libcurl refused option"), std::string::npos) << failure.substr(0, 200);
    // The refusal comes while the transfer is being set up, so nothing may have reached the
    // server.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(HttpExchangeTest, AnIdentifierArrivesAsExactlyOneMacParameter)
{
    // Each character could break the query if it were not escaped: '&' would start a second
    // parameter, '#' would cut off the rest, and "%41" would come back as "A" unless its percent
    // sign is escaped too. The last bytes are accented letters in UTF-8.
    const std::string identifier = "a b&mac=evil#frag+x?y/z%41 \xC3\xA9\xC3\xA0\xC3\xBC";
    script.on("/wp-json/devices/v1/get", Reply::ok("{}"));
    const std::string address = statusGetUrl(server.baseUrl().toStdString(), identifier);

    // The address is already encoded. StrictMode takes it as it stands and rejects a malformed
    // one, where the tolerant mode would repair mistakes and hide them.
    replyOf(fetch(QUrl::fromEncoded(QByteArray::fromStdString(address), QUrl::StrictMode)));

    ASSERT_EQ(server.requests().size(), 1);
    const loopback::Request request = server.requests().front();
    EXPECT_EQ(request.path(), "/wp-json/devices/v1/get");
    const QUrlQuery query(QString::fromUtf8(request.target.mid(request.target.indexOf('?') + 1)));
    // Decoded the way a receiver would read it, so the comparison below is with the identifier as
    // it was before encoding.
    const auto items = query.queryItems(QUrl::FullyDecoded);
    // With an unescaped '&' there would be two items, the second one "mac" with the value "evil".
    ASSERT_EQ(items.size(), 1) << request.target.constData();
    EXPECT_EQ(items[0].first, QStringLiteral("mac"));
    EXPECT_EQ(items[0].second.toStdString(), identifier);
}

TEST_F(HttpExchangeTest, AnAddressThatIsNotAbsoluteHttpIsAProgrammingError)
{
    // The cases are an address without a scheme, two schemes other than http and https, and an
    // empty address.
    for (const char *address : {"/relative", "ftp://127.0.0.1/x", "file:///etc/passwd", ""}) {
        const TaskOutcome<HttpReply> outcome = fetch(QUrl(QString::fromUtf8(address)));
        // The error has to arrive through the task. It is asserted first because rethrow_exception
        // must not be given a null pointer.
        ASSERT_TRUE(outcome.finished && outcome.error) << address;
        // std::invalid_argument keeps a caller's mistake apart from the GeneralFailure that
        // network trouble ends with.
        EXPECT_THROW(std::rethrow_exception(outcome.error), std::invalid_argument) << address;
    }
}

} // namespace
} // namespace moltiva
