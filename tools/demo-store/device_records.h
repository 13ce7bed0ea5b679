// The demo store's device records, and the file that keeps them between requests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace moltiva::demo {

// What the demo store knows about one device. Instants are milliseconds since the epoch.
struct DeviceRecord {
    std::int64_t firstActivation = 0;
    bool active = false;
    bool expired = false;
    std::optional<std::string> brand;
    std::optional<std::string> serial;
    std::optional<std::int64_t> expiration;

    friend bool operator==(const DeviceRecord &, const DeviceRecord &) = default;
};

// How a record's "active" is written: a boolean in the records file, a number (1 or 0) in
// the status service's reply, as the real service sends it.
enum class ActiveAs { boolean, number };

// The record as a JSON object, members in a fixed order, the registration details only where
// the record has them.
[[nodiscard]] nlohmann::ordered_json recordJson(const DeviceRecord &record, ActiveAs active);

// Device identifier -> record.
using DeviceRecords = std::map<std::string, DeviceRecord>;

// The store's records file: one JSON object keyed by device identifier. It is read for every
// request and replaced whole on every change, so a second process (the --expire command) can
// change it while the store runs.
class DeviceRecordFile {
public:
    explicit DeviceRecordFile(std::filesystem::path path);

    // A missing file holds no records. Unreadable or malformed: GeneralFailure.
    [[nodiscard]] DeviceRecords load() const;
    // Replaces the file atomically. Failure: GeneralFailure, the old file stays.
    void save(const DeviceRecords &records) const;

    [[nodiscard]] const std::filesystem::path &path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace moltiva::demo
