#include "app/my_home_page_state.h"

#include <chrono>
#include <stdexcept>
#include <string>

#include <QUrl>

#include "app/console_log.h"
#include "app/detached.h"
#include "app/device_identifier.h"
#include "app/preference_store.h"
#include "core/body_text.h"
#include "core/errors.h"
#include "core/registration_window.h"
#include "core/status_reply.h"
#include "core/store_urls.h"

namespace moltiva {
namespace {

const std::string firstActivationKey = "firstActivation";
const std::string activeKey = "active";

// The default record: registration window already over, nothing active.
ActivationData defaultRecord(std::chrono::system_clock::time_point now)
{
    const auto start = std::chrono::duration_cast<std::chrono::milliseconds>(
        (now - registrationWindow).time_since_epoch());
    return {start.count(), false, false};
}

std::string bodyText(const HttpReply &reply)
{
    const auto contentType = reply.header("Content-Type");
    const auto body = std::string_view(reply.body.constData(), static_cast<std::size_t>(reply.body.size()));
    if (!contentType) {
        return decodeBodyText(body, std::nullopt);
    }
    return decodeBodyText(body, std::string_view(contentType->constData(),
                                                 static_cast<std::size_t>(contentType->size())));
}

// Logs the reply as the service sent it and returns its body as text.
std::string logReply(const HttpReply &reply)
{
    consoleLine("Response status: " + std::to_string(reply.status));
    std::string text = bodyText(reply);
    consoleLine("Response body: " + text);
    return text;
}

// The address is already percent-encoded; strict parsing keeps every escape as it is.
QUrl storeUrl(const std::string &encoded)
{
    return QUrl::fromEncoded(QByteArray::fromStdString(encoded), QUrl::StrictMode);
}

} // namespace

MyHomePageState::MyHomePageState(HomePageStateDependencies deps)
    : deps_(std::move(deps)), http_(deps_.http)
{
}

void MyHomePageState::initState()
{
    runDetached(openPrefs());
}

QCoro::Task<void> MyHomePageState::openPrefs()
{
    prefs_ = co_await deps_.preferences->open();
}

QCoro::Task<QString> MyHomePageState::getMacAddress()
{
    prefs_ = co_await deps_.preferences->open();
    co_return co_await moltiva::getMacAddress(prefs_, deps_.identifierProvider);
}

QCoro::Task<ActivationData> MyHomePageState::getDaysRemaining()
{
    prefs_ = co_await deps_.preferences->open();
    co_return co_await lookUp();
}

QCoro::Task<ActivationData> MyHomePageState::lookUp()
{
    ActivationData record = defaultRecord(deps_.clock());
    try {
        const QString identifier = co_await getMacAddress();
        consoleLine(identifier);
        const HttpReply reply = co_await http_.get(
            storeUrl(statusGetUrl(deps_.storeBaseUrl, identifier.toStdString())));
        // A value that is not an object, or a member of the wrong type, is a TypeError: it
        // is not recovered from here, so the lookup fails.
        if (const auto parsed = recordFromBodyText(logReply(reply))) {
            record = *parsed;
            runDetached(prefs_->setInt(firstActivationKey, record.firstActivation()));
            runDetached(prefs_->setBool(activeKey, record.active()));
        }
    } catch (const GeneralFailure &e) {
        // The one place a failed lookup recovers: the last known state wins over the record.
        consoleLine(std::string("Exception ") + e.what());
        if (prefs_->contains(firstActivationKey)) {
            record.setFirstActivation(*prefs_->getInt(firstActivationKey));
        }
        if (prefs_->contains(activeKey)) {
            record.setActive(*prefs_->getBool(activeKey));
        }
    }
    consoleLine(record.toString());
    co_return record;
}

QCoro::Task<void> MyHomePageState::resetDevice()
{
    consoleLine(std::string_view("PRESSED"));
    if (prefs_ == nullptr) {
        throw std::logic_error("reset: the preferences were never opened");
    }
    // The copy is empty at once; the save runs on its own.
    runDetached(prefs_->clear());
    const QString identifier = co_await getMacAddress();
    const HttpReply reply = co_await http_.get(
        storeUrl(statusResetUrl(deps_.storeBaseUrl, identifier.toStdString())));
    logReply(reply);
}

} // namespace moltiva
