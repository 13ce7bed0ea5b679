// The transfer by one way: the name looked up once, then its addresses raced.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gathered_reply.h"
#include "proxy_ways.h"
#include "transfer/transfer_settings.h"

namespace moltiva::curl_detail {

// The transfer by one way: the name looked up once (unless a proxy resolves it), then the
// attempts at each address.
class WayTransfer {
public:
    WayTransfer(TransferSettings &settings, const std::shared_ptr<TransferControl> &control,
                RequestGate *ahead, Way way);

    // The result, and whether the next way may be tried: no connection came up by this one.
    std::pair<TransferResult, bool> run();

private:
    // libcurl's resolve entries, one an attempt: each with the addresses from its own on.
    void routesFor(const std::vector<std::string> &addresses);

    std::pair<TransferResult, bool> attempts(SteadyClock::time_point started);

    TransferSettings &settings_;
    const std::shared_ptr<TransferControl> &control_;
    RequestGate *ahead_;
    const Way way_;
    const std::string host_;
    const int port_;
    SteadyClock::time_point connectBy_;
    std::vector<std::string> routes_;
};

} // namespace moltiva::curl_detail
