// The demo store's device records and their JSON file.
#include "device_records.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include <QSaveFile>
#include <QString>
#include <nlohmann/json.hpp>

#include "core/errors.h"

namespace moltiva::demo {
namespace {

using Json = nlohmann::ordered_json;

// An absent member and an explicit null both come back as nullopt. A member of the wrong type
// makes get<T>() throw a json exception, which load() turns into a GeneralFailure.
template <typename T> std::optional<T> optionalMember(const Json &object, const char *name)
{
    const auto found = object.find(name);
    if (found == object.end() || found->is_null()) {
        return std::nullopt;
    }
    return found->get<T>();
}

// Only firstActivation is required: at() throws when it is missing, whereas the two flags fall
// back to false and the registration details stay empty.
DeviceRecord recordFromJson(const Json &json)
{
    return DeviceRecord{
        .firstActivation = json.at("firstActivation").get<std::int64_t>(),
        .active = json.value("active", false),
        .expired = json.value("expired", false),
        .brand = optionalMember<std::string>(json, "brand"),
        .serial = optionalMember<std::string>(json, "serial"),
        .expiration = optionalMember<std::int64_t>(json, "expiration"),
    };
}

} // namespace

// save() has to ask for ActiveAs::boolean, because recordFromJson() reads "active" as a bool and a
// 1 or 0 in the file would make the next load() throw.
Json recordJson(const DeviceRecord &record, ActiveAs active)
{
    Json json = {
        {"firstActivation", record.firstActivation},
        {"active", active == ActiveAs::number ? Json(record.active ? 1 : 0) : Json(record.active)},
        {"expired", record.expired},
    };
    if (record.brand) {
        json["brand"] = *record.brand;
    }
    if (record.serial) {
        json["serial"] = *record.serial;
    }
    if (record.expiration) {
        json["expiration"] = *record.expiration;
    }
    return json;
}

DeviceRecordFile::DeviceRecordFile(std::filesystem::path path) : path_(std::move(path)) {}

DeviceRecords DeviceRecordFile::load() const
{
    std::error_code error;
    if (!std::filesystem::exists(path_, error)) {
        return {};
    }
    std::ifstream in(path_, std::ios::binary);
    if (!in.is_open()) {
        throw GeneralFailure("Cannot read " + path_.string());
    }
    std::ostringstream text;
    text << in.rdbuf();
    try {
        const Json json = Json::parse(text.str());
        if (!json.is_object()) {
            throw GeneralFailure(path_.string() + " does not hold a JSON object");
        }
        DeviceRecords records;
        for (const auto &[identifier, record] : json.items()) {
            records.emplace(identifier, recordFromJson(record));
        }
        return records;
    } catch (const nlohmann::json::exception &e) {
        // One malformed record is enough to end up here, so load() gives either the whole file or
        // nothing.
        throw GeneralFailure(path_.string() + " is not a records file: " + e.what());
    }
}

void DeviceRecordFile::save(const DeviceRecords &records) const
{
    // Starting from an explicit object makes an empty map come out as {}. A default Json would be
    // written as null, which load() rejects.
    Json json = Json::object();
    for (const auto &[identifier, record] : records) {
        json[identifier] = recordJson(record, ActiveAs::boolean);
    }
    const std::string text = json.dump(2) + "\n";
    // QSaveFile writes to a temporary file and renames it over the target in commit(). The ||
    // chain stops at the first failure, so a short write is not committed and the old file stays.
    QSaveFile file(QString::fromStdString(path_.string()));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), static_cast<qint64>(text.size())) !=
            static_cast<qint64>(text.size()) ||
        !file.commit()) {
        throw GeneralFailure("Cannot write " + path_.string() + ": " +
                             file.errorString().toStdString());
    }
}

} // namespace moltiva::demo
