// A scoped time zone for tests of local date texts.
#pragma once

#include <ctime>

#include <QByteArray>
#include <QtGlobal>

namespace moltiva::testing {

// Sets the process's time zone (a POSIX TZ value) while it lives.
class LocalTimeZone {
public:
    explicit LocalTimeZone(const char *tz)
        : hadPrevious_(qEnvironmentVariableIsSet("TZ")), previous_(qgetenv("TZ"))
    {
        qputenv("TZ", tz);
        applyTz();
    }
    ~LocalTimeZone()
    {
        if (hadPrevious_) {
            qputenv("TZ", previous_);
        } else {
            qunsetenv("TZ");
        }
        applyTz();
    }
    LocalTimeZone(const LocalTimeZone &) = delete;
    LocalTimeZone &operator=(const LocalTimeZone &) = delete;

private:
    static void applyTz()
    {
#ifdef _WIN32
        _tzset();
#else
        tzset();
#endif
    }

    bool hadPrevious_;
    QByteArray previous_;
};

inline constexpr const char *utc = "UTC0";
inline constexpr const char *newYork = "EST5EDT,M3.2.0,M11.1.0";
inline constexpr const char *rome = "CET-1CEST,M3.5.0,M10.5.0/3";

} // namespace moltiva::testing
