// The status messages for each record and the local date text in them.
#include <chrono>
#include <cstdint>
#include <string>

#include <QLocale>

#include <gtest/gtest.h>

#include "local_time_zone.h"
#include "screen/status_message.h"

namespace moltiva {
namespace {

using namespace std::chrono_literals;
using std::chrono::system_clock;
using testing::LocalTimeZone;

// 2024-03-05 10:00:00 in Rome.
const system_clock::time_point now{std::chrono::milliseconds(1'709'629'200'000)};

// Rounds down to whole milliseconds, the unit the records use, also for instants before 1970.
// Anything finer is lost: now + 250us gives the same number as now, which the default-record case
// below relies on.
std::int64_t ms(system_clock::time_point t)
{
    return std::chrono::floor<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// One millisecond past 8'640'000'000'000'000, the largest value the tests below still expect a
// date for (13/09/275760). Its negative serves as the instant before the range.
constexpr std::int64_t beyondRangeMs = 8'640'000'000'000'001;

const QString windowOver = QStringLiteral("Il tempo per attivare la garanzia Moltiva è terminato");

QString registration(const char *date)
{
    return QStringLiteral("REGISTRA IL TUO PRODOTTO PER ATTIVARE LA GARANZIA CON FORMULA PICKUP "
                          "& RETURN ENTRO IL ") +
           QString::fromLatin1(date);
}

struct MessageCase {
    const char *name;
    // Filled by position: activation in milliseconds, active, expired, then brand, serial and
    // expiration, which a case may leave out.
    ActivationData record;
    system_clock::time_point drawnAt;
    StatusKind kind;
    QString text;
};

// The cases fix the order of the choice: active wins even over expired, expired wins over a window
// still open, and the window is open up to and including its last instant. The window is 30 days
// long: ten days before 5 March 2024 is 24 February, and 30 days on from there is the expected
// 25/03/2024.
TEST(StatusMessage, ChoosesTheFirstMatchingMessageWithItsExactText)
{
    const LocalTimeZone zone(testing::rome);
    // ms() drops the 250 microseconds from defaultAt - registrationWindow, so that record's window
    // ends at now, 250 microseconds before it is drawn, and the message is already windowOver.
    const auto defaultAt = now + 250us;
    // Without brand and serial their separating spaces remain, hence three spaces after "su", and
    // a missing expiration is shown as instant 0, which is 01/01/1970 in Rome.
    const MessageCase cases[] = {
        // 2025-01-31T23:30Z is already February in Rome.
        {"active, with brand, serial and expiration",
         {0, true, false, std::string("Acme"), std::string("X1"), std::int64_t{1'738'366'200'000}},
         now,
         StatusKind::active,
         QStringLiteral("Pickup & Return attiva su Acme X1 fino al 01/02/2025")},
        {"active, with nothing else",
         {0, true, false},
         now,
         StatusKind::active,
         QStringLiteral("Pickup & Return attiva su   fino al 01/01/1970")},
        {"inactive, activated ten days ago",
         {ms(now - 24h * 10), false, false},
         now,
         StatusKind::registration,
         registration("25/03/2024")},
        {"window ends exactly now",
         {ms(now - registrationWindow), false, false},
         now,
         StatusKind::registration,
         registration("05/03/2024")},
        {"one microsecond after the window",
         {ms(now - registrationWindow), false, false},
         now + 1us,
         StatusKind::windowOver,
         windowOver},
        {"expired, activated yesterday",
         {ms(now - 24h), false, true},
         now,
         StatusKind::windowOver,
         windowOver},
        {"active and expired",
         {0, true, true, std::string("B"), std::string("S"), std::int64_t{0}},
         now,
         StatusKind::active,
         QStringLiteral("Pickup & Return attiva su B S fino al 01/01/1970")},
        {"the lookup's default record",
         {ms(defaultAt - registrationWindow), false, false},
         defaultAt,
         StatusKind::windowOver,
         windowOver},
        // Instants without a date: the message stays, the date is left empty.
        {"active, expiration beyond the date range",
         {0, true, false, std::string("Acme"), std::string("X1"), beyondRangeMs},
         now,
         StatusKind::active,
         QStringLiteral("Pickup & Return attiva su Acme X1 fino al ")},
        {"activation beyond the date range",
         {beyondRangeMs, false, false},
         now,
         StatusKind::registration,
         registration("")},
        {"activation before the date range",
         {-beyondRangeMs, false, false},
         now,
         StatusKind::windowOver,
         windowOver},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const StatusMessage message = statusMessageFor(c.record, c.drawnAt);
        EXPECT_EQ(message.kind, c.kind);
        EXPECT_EQ(message.text.toStdString(), c.text.toStdString());
    }
}

// Instant 0 is midnight on 1 January in UTC but 19:00 on 31 December in New York, so the same
// record must give two dates.
TEST(StatusMessage, DatesFollowTheLocalTimeZone)
{
    const ActivationData bare(0, true, false);
    const struct {
        const char *zone;
        const char *text;
    } zones[] = {
        {testing::utc, "Pickup & Return attiva su   fino al 01/01/1970"},
        {testing::newYork, "Pickup & Return attiva su   fino al 31/12/1969"},
    };
    for (const auto &z : zones) {
        SCOPED_TRACE(z.zone);
        const LocalTimeZone zone(z.zone);
        EXPECT_EQ(statusMessageFor(bare, now).text.toStdString(), z.text);
    }
}

// At 22:30 UTC, standard time (+1) would give 23:30 on the 30th, while summer time (+2) gives
// 00:30 on the 31st, so a fixed winter offset would fail here.
TEST(StatusMessage, DatesFollowTheZonesSummerTime)
{
#ifdef _WIN32
    GTEST_SKIP() << "the Windows C runtime takes no summer-time rules from TZ";
#endif
    const LocalTimeZone zone(testing::rome);
    // 2025-03-30T22:30Z is already the 31st in Rome, on summer time since that morning.
    const ActivationData record(0, true, false, "Acme", "X1", 1'743'373'800'000);
    EXPECT_EQ(statusMessageFor(record, now).text.toStdString(),
              "Pickup & Return attiva su Acme X1 fino al 31/03/2025");
}

TEST(LocalDateText, PadsDayMonthAndYearAndStopsAtTheDateRange)
{
    const LocalTimeZone zone(testing::utc);
    // Year 5 is padded to four digits and year 275760 keeps all six. One millisecond further gives
    // empty text, not a wrong date.
    const struct {
        std::int64_t ms;
        const char *text;
    } cases[] = {
        {0, "01/01/1970"},
        {1'743'373'800'000, "30/03/2025"},
        {-62'009'366'400'000, "01/01/0005"},
        {8'640'000'000'000'000, "13/09/275760"},
        {beyondRangeMs, ""},
        {-beyondRangeMs, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(localDateText(c.ms).toStdString(), c.text);
    }
}

TEST(LocalDateText, UsesLatinDigitsWhateverTheDefaultLocale)
{
    const LocalTimeZone zone(testing::rome);
    // A default-constructed QLocale takes the current default, so this must come before
    // setDefault.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    const QString date = localDateText(1'738'366'200'000);
    const QString text = statusMessageFor({ms(now - 24h * 10), false, false}, now).text;
    // The default locale is process-wide, so it is put back as soon as both texts exist, before
    // the checks and later tests.
    QLocale::setDefault(previous);

    EXPECT_EQ(date.toStdString(), "01/02/2025");
    EXPECT_EQ(text.toStdString(), registration("25/03/2024").toStdString());
}

} // namespace
} // namespace moltiva
