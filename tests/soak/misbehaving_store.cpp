// The misbehaving store's choices and the replies it makes for each.
#include "misbehaving_store.h"

#include <array>
#include <chrono>

namespace moltiva::testing {

using loopback::Reply;
using loopback::Request;

namespace {

using Kind = MisbehavingStore::Kind;

// Answers each request with a reply drawn at random, from good records to broken bytes. The call
// operator first serves the follow-up paths that its own redirects lead to, and hands everything
// else to choose, which draws a kind, counts it in served_ and builds the reply. Every draw
// advances the one random_, so a run repeats only if the seed and the order of requests are the
// same. Adding a draw anywhere shifts all replies after it.
constexpr std::array allKinds{
    Kind::Record,          Kind::EmptyBody,     Kind::SlowRecord,    Kind::ResetConnection,
    Kind::CloseConnection, Kind::TruncatedBody, Kind::TruncatedGzip, Kind::GarbageBytes,
    Kind::GarbageBody,     Kind::ErrorPage,     Kind::RedirectChain, Kind::RedirectLoop,
    Kind::RedirectToHttp,  Kind::Hang,          Kind::WrongType,     Kind::NotAnObject,
};

// Good replies come up more often than each kind of trouble, so that stored values exist for
// the fallbacks to find.
constexpr int recordWeight = 6;

// The number after this prefix is how many redirects are still to come: /hop/2 leads to /hop/1,
// then to /hop/0, which gets a final reply.
const QByteArray hopPath = "/hop/";
const QByteArray loopPath = "/loop";

const std::array<QByteArray, 6> garbageContentTypes{"",
                                                    "application/json",
                                                    "application/json; charset=utf-8",
                                                    "text/plain; charset=us-ascii",
                                                    "text/html; charset=iso-8859-1",
                                                    "application json"};

} // namespace

const std::vector<std::pair<std::int64_t, bool>> &MisbehavingStore::goodRecords()
{
    // A good reply takes both values from one pair, so a mix such as 5 with false is not a good
    // record.
    static const std::vector<std::pair<std::int64_t, bool>> records{
        {1'700'000'000'000, true}, {1'760'000'000'000, false}, {5, true}};
    return records;
}

std::string MisbehavingStore::kindName(Kind kind)
{
    switch (kind) {
    case Kind::Record:
        return "record";
    case Kind::EmptyBody:
        return "empty body";
    case Kind::SlowRecord:
        return "slow record";
    case Kind::ResetConnection:
        return "connection reset";
    case Kind::CloseConnection:
        return "connection closed";
    case Kind::TruncatedBody:
        return "truncated body";
    case Kind::TruncatedGzip:
        return "truncated gzip";
    case Kind::GarbageBytes:
        return "garbage bytes";
    case Kind::GarbageBody:
        return "garbage body";
    case Kind::ErrorPage:
        return "error page";
    case Kind::RedirectChain:
        // Named a hop because served_ counts every redirect of a chain under this kind, not each
        // chain once.
        return "redirect hop";
    case Kind::RedirectLoop:
        return "redirect loop";
    case Kind::RedirectToHttp:
        return "redirect to http";
    case Kind::Hang:
        return "hang";
    case Kind::WrongType:
        return "member of wrong type";
    case Kind::NotAnObject:
        return "not an object";
    }
    return "?";
}

// Both ends are included, and low must not exceed high, so a caller that passes size() - 1 needs a
// container that is not empty.
int MisbehavingStore::between(int low, int high)
{
    return std::uniform_int_distribution<int>(low, high)(random_);
}

QByteArray MisbehavingStore::recordBody()
{
    const auto &records = goodRecords();
    const auto &[first, active] =
        records[static_cast<std::size_t>(between(0, static_cast<int>(records.size()) - 1))];
    // The brand ends in a two-byte UTF-8 character, so the body has more bytes than characters;
    // lengths taken from it count bytes.
    return "{\"firstActivation\": " + QByteArray::number(first) +
           ", \"active\": " + (active ? "1" : "0") +
           ", \"brand\": \"Acm\xC3\xA9\", \"serial\": \"S-1\", \"expiration\": null}";
}

QByteArray MisbehavingStore::garbage(std::size_t maxBytes)
{
    // At least one byte, so garbage never passes for an empty body; a maxBytes of 0 would break
    // the range.
    QByteArray bytes(between(1, static_cast<int>(maxBytes)), '\0');
    for (char &byte : bytes) {
        byte = static_cast<char>(between(0, 255));
    }
    return bytes;
}

Reply MisbehavingStore::operator()(const Request &request)
{
    const QByteArray path = request.path();
    if (path.startsWith(hopPath)) {
        // toInt gives 0 for text that is not a number, so such a path counts as the end of a
        // chain.
        const int remaining = path.mid(hopPath.size()).toInt();
        if (remaining > 0) {
            ++served_[Kind::RedirectChain];
            return Reply::redirect(302, hopPath + QByteArray::number(remaining - 1));
        }
        return choose(request, true);
    }
    if (path == loopPath) {
        ++served_[Kind::RedirectLoop];
        return Reply::redirect(307, loopPath);
    }
    return choose(request, false);
}

Reply MisbehavingStore::choose(const Request &request, bool endOfChain)
{
    // With 16 kinds and a weight of 6 this draws 0 to 20. Picks 0 to 5 mean Record, and 6 to 20
    // map to allKinds[1] to allKinds[15]. Record must therefore stay first in allKinds, or another
    // kind would never be drawn.
    const int pick = between(0, static_cast<int>(allKinds.size()) + recordWeight - 2);
    Kind kind = pick < recordWeight ? Kind::Record
                                    : allKinds[static_cast<std::size_t>(pick - recordWeight + 1)];
    // A chain that began another redirect here could grow past the length drawn for it.
    if (endOfChain && (kind == Kind::RedirectChain || kind == Kind::RedirectLoop)) {
        kind = Kind::Record;
    }
    // Counted after the swap above, so the count matches what is sent.
    ++served_[kind];
    switch (kind) {
    case Kind::Record:
        return Reply::ok(recordBody(), "application/json; charset=utf-8");
    case Kind::EmptyBody:
        return Reply::ok({});
    case Kind::SlowRecord: {
        Reply reply = Reply::ok(recordBody(), "application/json; charset=UTF-8");
        reply.delay = std::chrono::milliseconds(between(20, 150));
        return reply;
    }
    case Kind::ResetConnection:
        return Reply::resetConnection();
    case Kind::CloseConnection:
        return Reply::closeConnection();
    case Kind::TruncatedBody: {
        const QByteArray body = recordBody();
        // The length names the whole body, but at least its last byte is held back.
        return Reply::raw("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" +
                          body.left(between(0, static_cast<int>(body.size()) - 1)));
    }
    case Kind::TruncatedGzip: {
        Reply reply = Reply::gzipped(recordBody(), "application/json");
        // The cut is made after compression and leaves from one byte to all but the last, so the
        // stream is never whole.
        reply.body.truncate(between(1, static_cast<int>(reply.body.size()) - 1));
        return reply;
    }
    case Kind::GarbageBytes:
        return Reply::raw(garbage(512));
    case Kind::GarbageBody:
        return Reply::ok(garbage(256), garbageContentTypes[static_cast<std::size_t>(between(
                                           0, static_cast<int>(garbageContentTypes.size()) - 1))]);
    case Kind::ErrorPage:
        return Reply::withStatus(500, "Internal Server Error", "<html>oops</html>");
    // Drawing n gives n + 1 redirects in all, this one included: 0 makes one, 6 makes seven.
    case Kind::RedirectChain:
        // Up to five redirects in a row are followed; six or seven are too many.
        return Reply::redirect(302, hopPath + QByteArray::number(between(0, 6)));
    case Kind::RedirectLoop:
        return Reply::redirect(301, loopPath);
    case Kind::RedirectToHttp:
        // Reuses the host the client named, with its port, so only the scheme and path are set
        // here.
        return Reply::redirect(302, "http://" + request.header("Host").value_or("127.0.0.1") +
                                        "/wp-json/devices/v1/get");
    case Kind::Hang:
        return Reply::hang();
    case Kind::WrongType:
        // The second form has a valid firstActivation, so a reader that checks only that member
        // would accept it.
        return Reply::ok(between(0, 1) == 0 ? R"({"firstActivation": "5"})"
                                            : R"({"firstActivation": 5, "brand": 3})");
    case Kind::NotAnObject:
        return Reply::ok(between(0, 1) == 0 ? "[]" : "null");
    }
    // Reached only by a value outside the enum, since each case returns.
    return Reply::hang();
}

} // namespace moltiva::testing
