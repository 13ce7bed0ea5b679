// The warranty record of one device, and its JSON forms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace moltiva {

// The warranty record of one device as the store's status service reports it. Instants are
// whole milliseconds since 1970-01-01T00:00:00Z.
class ActivationData {
public:
    ActivationData(std::int64_t firstActivation, bool active, bool expired,
                   std::optional<std::string> brand = std::nullopt,
                   std::optional<std::string> serial = std::nullopt,
                   std::optional<std::int64_t> expiration = std::nullopt);

    // Reads the members in a fixed order; the first one of the wrong JSON type throws
    // TypeError and no record is made. `object` must be a JSON object.
    static ActivationData fromJson(const nlohmann::json &object);

    // Exactly {"firstActivation": <integer>, "active": <boolean>}, in that order.
    [[nodiscard]] nlohmann::ordered_json toJson() const;
    [[nodiscard]] std::string toString() const;

    [[nodiscard]] std::int64_t firstActivation() const { return firstActivation_; }
    [[nodiscard]] bool active() const { return active_; }
    [[nodiscard]] bool expired() const { return expired_; }
    [[nodiscard]] const std::optional<std::string> &brand() const { return brand_; }
    [[nodiscard]] const std::optional<std::string> &serial() const { return serial_; }
    [[nodiscard]] std::optional<std::int64_t> expiration() const { return expiration_; }

    // Only these two change after construction: the lookup's fallback overwrites them with
    // the last stored state.
    void setFirstActivation(std::int64_t value) { firstActivation_ = value; }
    void setActive(bool value) { active_ = value; }

    friend bool operator==(const ActivationData &, const ActivationData &) = default;

private:
    std::int64_t firstActivation_;
    bool active_;
    bool expired_;
    std::optional<std::string> brand_;
    std::optional<std::string> serial_;
    std::optional<std::int64_t> expiration_;
};

} // namespace moltiva
