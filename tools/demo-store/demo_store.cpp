// The demo store's routes, the records they change and the request log line.
#include "demo_store.h"

#include <exception>
#include <optional>

#include <QCryptographicHash>
#include <QDateTime>
#include <QString>
#include <QUrlQuery>
#include <nlohmann/json.hpp>

#include "core/errors.h"
#include "html_page.h"

namespace moltiva::demo {
namespace {

using loopback::Reply;
using loopback::Request;

const QByteArray jsonType = "application/json; charset=UTF-8";
const QByteArray htmlType = "text/html; charset=UTF-8";

// nullopt means the parameter is absent; "mac=" gives an empty string instead. With repeated keys
// the first value counts.
std::optional<std::string> macParameter(const Request &request)
{
    const qsizetype start = request.target.indexOf('?');
    if (start < 0) {
        return std::nullopt;
    }
    const QUrlQuery query(QString::fromUtf8(request.target.mid(start + 1)));
    const QString key = QStringLiteral("mac");
    if (!query.hasQueryItem(key)) {
        return std::nullopt;
    }
    // Full decoding turns "A%3AB" into "A:B", so both spellings reach the same record. A plus sign
    // stays a plus sign, since QUrlQuery does not read it as a space.
    return query.queryItemValue(key, QUrl::FullyDecoded).toStdString();
}

Reply withType(Reply reply, const QByteArray &contentType)
{
    reply.headers.emplaceBack("Content-Type", contentType);
    return reply;
}

// ordered_json keeps the keys in the order they were inserted, so the body lists them as the
// caller wrote them.
Reply jsonReply(int status, const QByteArray &reason, const nlohmann::ordered_json &body)
{
    return withType(Reply::withStatus(status, reason, QByteArray::fromStdString(body.dump())),
                    jsonType);
}

Reply htmlReply(int status, const QByteArray &reason, std::string_view title,
                std::string_view bodyHtml)
{
    return withType(
        Reply::withStatus(status, reason, QByteArray::fromStdString(htmlPage(title, bodyHtml))),
        htmlType);
}

// The day is taken in the computer's local time zone, so one instant near midnight can show a
// different date on another machine.
std::string localDate(std::int64_t msSinceEpoch)
{
    return QDateTime::fromMSecsSinceEpoch(msSinceEpoch)
        .toString(QStringLiteral("dd/MM/yyyy"))
        .toStdString();
}

// Derived from the identifier alone: the first 8 hex digits are 4 bytes of the SHA-256. A device
// that is reset and registered again therefore gets the same serial as before.
std::string serialFor(const std::string &identifier)
{
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(identifier), QCryptographicHash::Sha256);
    return "MLT-" + digest.toHex().left(8).toUpper().toStdString();
}

DeviceRecord firstSeenAt(std::int64_t now)
{
    DeviceRecord record;
    record.firstActivation = now;
    return record;
}

// ":<br>brand serial, fino al date" with what the record holds; a hand-edited records file
// may lack any of them.
std::string registrationDetails(const DeviceRecord &record)
{
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on a literal + a
    // temporary string.
    std::string known;
    // The separator depends on what is already there, so missing parts leave no stray blank or
    // comma. Brand "X" with serial "S1" and a date gives "X S1, fino al 05/03/2026"; the date
    // alone gives "fino al 05/03/2026". The texts are escaped because they come from the records
    // file; the date holds digits and slashes only.
    for (const auto &part : {record.brand, record.serial}) {
        if (part) {
            known.append(known.empty() ? "" : " ").append(htmlEscape(*part));
        }
    }
    if (record.expiration) {
        known.append(known.empty() ? "" : ", ")
            .append("fino al ")
            .append(localDate(*record.expiration));
    }
    // An empty result lets the caller's sentence end with its full stop directly after the device
    // code.
    return known.empty() ? known : std::string(":<br>").append(known);
}

// The identifier comes from the request's query, so it is escaped before it becomes part of the
// page.
std::string deviceCode(const std::string &identifier)
{
    return "<code>" + htmlEscape(identifier) + "</code>";
}

// The flag picks the form the caller's route answers in: JSON for the device API, an HTML page for
// the addresses opened in a browser.
StoreAnswer missingMac(bool json)
{
    if (json) {
        return {jsonReply(400, "Bad Request",
                          {{"code", "missing_mac"}, {"message", "The mac parameter is required."}}),
                "no mac parameter"};
    }
    return {htmlReply(400, "Bad Request", "Dispositivo mancante",
                      "<p>L'indirizzo non indica il dispositivo (parametro mac).</p>"),
            "no mac parameter"};
}

} // namespace

MillisecondClock systemMillisecondClock()
{
    return [] { return QDateTime::currentMSecsSinceEpoch(); };
}

DemoStore::DemoStore(DeviceRecordFile records, MillisecondClock now)
    : records_(std::move(records)), now_(std::move(now))
{
}

StoreAnswer DemoStore::answer(const Request &request) const
{
    // The one place a request's failure is caught: whatever went wrong, this request gets a
    // 500 and the store goes on serving.
    try {
        return route(request);
    } catch (const GeneralFailure &failure) {
        // Handlers are tried in order, so this one stands before the general one to give its own
        // text. The failure's details go into the note for the log, not to the client.
        return {withType(Reply::withStatus(500, "Internal Server Error",
                                           "The demo store's records file cannot be used.\n"),
                         "text/plain; charset=UTF-8"),
                failure.what()};
    } catch (const std::exception &failure) {
        return {withType(Reply::withStatus(500, "Internal Server Error",
                                           "The demo store failed on this request.\n"),
                         "text/plain; charset=UTF-8"),
                failure.what()};
    }
}

StoreAnswer DemoStore::route(const Request &request) const
{
    // Checked before any route, so another method cannot change a record.
    if (request.method != "GET") {
        Reply reply = Reply::withStatus(405, "Method Not Allowed", {});
        reply.headers.emplaceBack("Allow", "GET");
        return {reply, "only GET is served"};
    }
    const QByteArray path = request.path();
    const std::optional<std::string> mac = macParameter(request);
    // Paths must match exactly: "/ticket" without the final slash ends in the 404 below.
    if (path == "/wp-json/devices/v1/get") {
        return mac ? status(*mac) : missingMac(true);
    }
    if (path == "/wp-json/devices/v1/reset") {
        return mac ? reset(*mac) : missingMac(true);
    }
    if (path == "/attiva-garanzia/") {
        return mac ? registration(*mac) : missingMac(false);
    }
    if (path == "/ticket/") {
        return mac ? ticket(*mac) : missingMac(false);
    }
    if (path == "/privacy-e-cookie-policy/") {
        return {htmlReply(200, "OK", "Privacy e cookie policy",
                          "<p>Questo negozio dimostrativo conserva solo l'identificativo di "
                          "ogni dispositivo e le date della sua garanzia, in un file sul "
                          "computer che lo esegue. Non usa cookie.</p>"),
                "privacy page"};
    }
    return {htmlReply(404, "Not Found", "Pagina non trovata",
                      "<p>Questo indirizzo non esiste nel negozio.</p>"),
            "no such page"};
}

// Asking for the status of an unknown device also creates its record, which starts its
// registration window. The file is written only in that case, so repeated queries leave it alone.
StoreAnswer DemoStore::status(const std::string &identifier) const
{
    DeviceRecords records = records_.load();
    const auto [found, isNew] = records.try_emplace(identifier, firstSeenAt(now_()));
    if (isNew) {
        records_.save(records);
    }
    const DeviceRecord &record = found->second;
    // Built after the save: if saving throws, the client gets a 500 and not a record that was
    // never stored.
    const nlohmann::ordered_json body = recordJson(record, ActiveAs::number);
    // The order matters: a record that is both active and expired counts as registered.
    const char *note = isNew            ? "new device, registration window opens now"
                       : record.active  ? "registered"
                       : record.expired ? "registration window over"
                                        : "not registered yet";
    return {jsonReply(200, "OK", body), note};
}

// Erases the whole record, so the next status query treats the device as new and its window starts
// again. An unknown device is no error: it gets 200 with "reset" false.
StoreAnswer DemoStore::reset(const std::string &identifier) const
{
    DeviceRecords records = records_.load();
    const bool forgotten = records.erase(identifier) > 0;
    if (forgotten) {
        records_.save(records);
    }
    return {jsonReply(200, "OK", {{"mac", identifier}, {"reset", forgotten}}),
            forgotten ? "device forgotten" : "device was not known"};
}

StoreAnswer DemoStore::registration(const std::string &identifier) const
{
    DeviceRecords records = records_.load();
    // Read once, so for a device first met here the expiration lies exactly registrationLengthMs
    // after firstActivation. A known device keeps its earlier firstActivation.
    const std::int64_t now = now_();
    // A reference into the map: the changes below go into records itself, which is what save
    // writes.
    DeviceRecord &record = records.try_emplace(identifier, firstSeenAt(now)).first->second;
    const bool alreadyActive = record.active;
    // Opening the page again changes nothing, so the expiration date does not move with each
    // visit.
    if (!alreadyActive) {
        record.active = true;
        record.brand = brand;
        record.serial = serialFor(identifier);
        record.expiration = now + registrationLengthMs;
        records_.save(records);
    }
    const std::string details = "<p>Pickup &amp; Return attivo per il dispositivo " +
                                deviceCode(identifier) + registrationDetails(record) + ".</p>";
    if (alreadyActive) {
        return {htmlReply(200, "OK", "Garanzia già attiva", details), "already registered"};
    }
    return {htmlReply(200, "OK", "Garanzia attivata",
                      details + "<p>Riavvia Vorudazo Moltiva per vedere la garanzia attiva.</p>"),
            "registered"};
}

// Reads only: an unknown device gets the same page as an unregistered one and no record is made
// for it.
StoreAnswer DemoStore::ticket(const std::string &identifier) const
{
    const DeviceRecords records = records_.load();
    const auto found = records.find(identifier);
    const bool active = found != records.end() && found->second.active;
    const std::string body = active ? "<p>Apri una richiesta di assistenza per il dispositivo " +
                                          deviceCode(identifier) +
                                          ": un corriere ritirerà il computer.</p>"
                                    : "<p>Il dispositivo " + deviceCode(identifier) +
                                          " non ha una garanzia Pickup &amp; Return attiva.</p>";
    return {htmlReply(200, "OK", "Assistenza", body),
            active ? "ticket page" : "ticket page, device not registered"};
}

// Creates the record if the device is unknown. It does not pass through answer, so a failing load
// or save reaches the caller as an exception.
void DemoStore::expire(const std::string &identifier) const
{
    DeviceRecords records = records_.load();
    records.try_emplace(identifier, firstSeenAt(now_())).first->second.expired = true;
    records_.save(records);
}

std::string requestLogLine(const Request &request, const StoreAnswer &answer)
{
    // Bytes outside 0x21 to 0x7E are percent-encoded, which keeps method and target free of blanks
    // and line breaks: a line feed becomes "%0A" and byte 0xC3 becomes "%C3".
    const auto printable = [](const QByteArray &bytes) {
        std::string out;
        for (const char c : bytes) {
            // char may be signed; without the cast 0xC3 would be negative, and so would the index
            // into hex.
            const auto byte = static_cast<unsigned char>(c);
            if (byte > 0x20 && byte < 0x7F) {
                out += c;
            } else {
                constexpr const char *hex = "0123456789ABCDEF";
                out += '%';
                out += hex[byte >> 4U];
                out += hex[byte & 0x0FU];
            }
        }
        return out;
    };
    std::string line = printable(request.method) + " " + printable(request.target) + " -> " +
                       std::to_string(answer.reply.status);
    if (!answer.note.empty()) {
        line += " (" + answer.note + ")";
    }
    return line;
}

} // namespace moltiva::demo
