// A warranty service whose every call waits until the test settles it.
#pragma once

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <QString>
#include <QCoro/QCoroTask>

#include "core/errors.h"
#include "service/warranty_service.h"

namespace moltiva::testing {

// The outcome of one call, decided by the test. The waiting coroutine resumes inside
// resolve()/fail(), so the screen has reacted by the time they return.
template <typename T> class Deferred {
public:
    void resolve(T value)
    {
        value_ = std::move(value);
        wake();
    }
    void fail(const std::string &what)
    {
        error_ = std::make_exception_ptr(GeneralFailure(what));
        wake();
    }
    [[nodiscard]] bool settled() const { return value_.has_value() || error_ != nullptr; }

    // Holds a plain pointer: GCC 12 mishandles awaiter temporaries that have a destructor.
    // The caller keeps the Deferred alive across the co_await.
    struct Awaiter {
        Deferred *deferred;
        [[nodiscard]] bool await_ready() const noexcept { return deferred->settled(); }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { deferred->waiter_ = waiter; }
        T await_resume()
        {
            if (deferred->error_) {
                std::rethrow_exception(deferred->error_);
            }
            return *deferred->value_;
        }
    };

private:
    void wake()
    {
        if (auto waiter = std::exchange(waiter_, {})) {
            waiter.resume();
        }
    }

    std::optional<T> value_;
    std::exception_ptr error_;
    std::coroutine_handle<> waiter_;
};

// Every call is recorded and waits until the test settles it.
class ScriptedWarrantyService : public WarrantyService {
public:
    using Done = std::monostate;

    ScriptedWarrantyService() = default;
    ScriptedWarrantyService(const ScriptedWarrantyService &) = delete;
    ScriptedWarrantyService &operator=(const ScriptedWarrantyService &) = delete;

    // Calls still waiting fail, so no coroutine is left suspended for ever.
    ~ScriptedWarrantyService() override { failPending(); }

    void initState() override { ++initStates; }

    void prepareLookup() override { ++lookupPreparations; }

    QCoro::Task<ActivationData> getDaysRemaining() override
    {
        auto call = std::make_shared<Deferred<ActivationData>>();
        calls.emplace_back("getDaysRemaining");
        lookups.push_back(call);
        ActivationData record = co_await Deferred<ActivationData>::Awaiter{call.get()};
        co_return record;
    }

    QCoro::Task<QString> getMacAddress() override
    {
        auto call = std::make_shared<Deferred<QString>>();
        calls.emplace_back("getMacAddress");
        identifiers.push_back(call);
        QString identifier = co_await Deferred<QString>::Awaiter{call.get()};
        co_return identifier;
    }

    QCoro::Task<void> resetDevice() override
    {
        auto call = std::make_shared<Deferred<Done>>();
        calls.emplace_back("resetDevice");
        resets.push_back(call);
        co_await Deferred<Done>::Awaiter{call.get()};
    }

    void failPending()
    {
        failAll(lookups);
        failAll(identifiers);
        failAll(resets);
    }

    int initStates = 0;
    int lookupPreparations = 0;
    std::vector<std::string> calls; // the request methods' names, in call order
    std::vector<std::shared_ptr<Deferred<ActivationData>>> lookups;
    std::vector<std::shared_ptr<Deferred<QString>>> identifiers;
    std::vector<std::shared_ptr<Deferred<Done>>> resets;

private:
    template <typename Calls> static void failAll(const Calls &calls)
    {
        for (const auto &call : calls) {
            if (!call->settled()) {
                call->fail("test over");
            }
        }
    }
};

} // namespace moltiva::testing
