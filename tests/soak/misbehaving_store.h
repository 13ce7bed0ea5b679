// The soak's status service that misbehaves at random, on top of the loopback server.
#pragma once

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "loopback_server.h"

namespace moltiva::testing {

// A status service that misbehaves at random, one choice per request, from a fixed seed:
// good and slow replies, resets, truncated bodies and gzip streams, garbage, redirect chains
// and loops, hangs, error pages and records with members of the wrong type.
class MisbehavingStore {
public:
    enum class Kind {
        Record,
        EmptyBody,
        SlowRecord,
        ResetConnection,
        CloseConnection,
        TruncatedBody,
        TruncatedGzip,
        GarbageBytes,
        GarbageBody,
        ErrorPage,
        RedirectChain,
        RedirectLoop,
        RedirectToHttp,
        Hang,
        WrongType,
        NotAnObject,
    };

    // The (firstActivation, active) pairs that good replies carry.
    static const std::vector<std::pair<std::int64_t, bool>> &goodRecords();
    static std::string kindName(Kind kind);

    explicit MisbehavingStore(std::uint32_t seed) : random_(seed) {}

    loopback::Reply operator()(const loopback::Request &request);

    // How many replies of each kind were served.
    [[nodiscard]] const std::map<Kind, int> &served() const { return served_; }

private:
    loopback::Reply choose(const loopback::Request &request, bool endOfChain);
    QByteArray recordBody();
    QByteArray garbage(std::size_t maxBytes);
    int between(int low, int high);

    std::mt19937 random_;
    std::map<Kind, int> served_;
};

} // namespace moltiva::testing
