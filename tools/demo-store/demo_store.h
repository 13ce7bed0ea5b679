// The demo store's rules: its status service and its pages, request by request.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "device_records.h"
#include "loopback_server.h"

namespace moltiva::demo {

// Milliseconds since the epoch; injected so tests can fix "now".
using MillisecondClock = std::function<std::int64_t()>;
[[nodiscard]] MillisecondClock systemMillisecondClock();

// A reply and a short note on what the store did, for its log.
struct StoreAnswer {
    loopback::Reply reply;
    std::string note;
};

// A stand-in for the seller's store: the status service's two endpoints and the three pages
// the program opens, with its records in a file of its own.
//
//   GET /wp-json/devices/v1/get?mac=ID    an unknown ID is recorded as first activated now;
//                                         answers the record as the real service does
//   GET /wp-json/devices/v1/reset?mac=ID  forgets ID
//   GET /attiva-garanzia/?mac=ID          registers ID (active for one year) and confirms
//   GET /ticket/?mac=ID                   the support page
//   GET /privacy-e-cookie-policy/         the privacy page
class DemoStore {
public:
    static constexpr const char *brand = "Moltiva";
    static constexpr std::int64_t registrationLengthMs = 365LL * 24 * 60 * 60 * 1000;

    DemoStore(DeviceRecordFile records, MillisecondClock now);

    // Never throws for a request: a records file that cannot be read or written, or any other
    // failure, gives 500. A record lacking members the store writes itself (a hand-edited
    // file) is answered with what it has.
    [[nodiscard]] StoreAnswer answer(const loopback::Request &request) const;

    // Marks ID's registration window as over (recording it first when unknown), so the
    // status service reports it expired.
    void expire(const std::string &identifier) const;

private:
    [[nodiscard]] StoreAnswer route(const loopback::Request &request) const;
    [[nodiscard]] StoreAnswer status(const std::string &identifier) const;
    [[nodiscard]] StoreAnswer reset(const std::string &identifier) const;
    [[nodiscard]] StoreAnswer registration(const std::string &identifier) const;
    [[nodiscard]] StoreAnswer ticket(const std::string &identifier) const;

    DeviceRecordFile records_;
    MillisecondClock now_;
};

// One log line for a request and its answer: method, target (bytes outside printable ASCII
// as %XX), status and note.
[[nodiscard]] std::string requestLogLine(const loopback::Request &request,
                                         const StoreAnswer &answer);

} // namespace moltiva::demo
