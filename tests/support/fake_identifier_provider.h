// A device-identifier provider that gives a fixed answer and counts how often it is asked.
#pragma once

#include <optional>
#include <utility>

#include <QString>
#include <QCoro/QCoroTask>

#include "service/device_identifier.h"

namespace moltiva::testing {

class FakeIdentifierProvider final : public DeviceIdentifierProvider {
public:
    explicit FakeIdentifierProvider(std::optional<QString> answer) : answer_(std::move(answer)) {}

    QCoro::Task<std::optional<QString>> deviceIdentifier() override
    {
        ++calls;
        // A copy on purpose: g++ 12 moves from a member named in co_return.
        const std::optional<QString> copy = answer_;
        co_return copy;
    }

    int calls = 0;

private:
    std::optional<QString> answer_;
};

} // namespace moltiva::testing
