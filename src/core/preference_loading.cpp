// Loading the preference file, and keeping a file whose content cannot be used.
#include "core/preference_loading.h"

#include <iomanip>
#include <sstream>

#include "core/atomic_file.h"
#include "core/errors.h"

namespace moltiva {
namespace {

// Enough names for a file set aside several times within one second.
constexpr int setAsideNameAttempts = 100;

const std::string keptInMemory = "; the preferences are kept in memory and not saved this run";

// The instant as 20260101T000000Z: sortable, and free of characters Windows refuses in names.
std::string compactUtc(std::chrono::system_clock::time_point now)
{
    using namespace std::chrono;
    const auto second = floor<seconds>(now);
    const auto day = floor<days>(second);
    const year_month_day date{day};
    const hh_mm_ss time{second - day};
    std::ostringstream text;
    text << std::setfill('0') << std::setw(4) << static_cast<int>(date.year()) << std::setw(2)
         << static_cast<unsigned>(date.month()) << std::setw(2) << static_cast<unsigned>(date.day())
         << 'T' << std::setw(2) << time.hours().count() << std::setw(2) << time.minutes().count()
         << std::setw(2) << time.seconds().count() << 'Z';
    return text.str();
}

// Renames the file to the first free name of its kind; the new path.
std::filesystem::path setAside(const std::filesystem::path &file,
                               std::chrono::system_clock::time_point now)
{
    std::filesystem::path stem = file;
    stem += std::string(unreadableSuffix) + compactUtc(now);
    for (int attempt = 1; attempt <= setAsideNameAttempts; ++attempt) {
        std::filesystem::path target = stem;
        if (attempt > 1) {
            target += "-" + std::to_string(attempt);
        }
        if (renameWithoutReplacing(file, target)) {
            return target;
        }
    }
    throw GeneralFailure("Unable to rename " + utf8Path(file) + ": every name was taken");
}

PreferenceLoad unreadableContent(const std::filesystem::path &file, const std::string &reason,
                                 std::chrono::system_clock::time_point now)
{
    const std::string unreadable =
        "The preference file " + utf8Path(file) + " cannot be read (" + reason + ")";
    try {
        const std::filesystem::path kept = setAside(file, now);
        return {{},
                unreadable + "; it was renamed " + utf8Path(kept) +
                    " and the program goes on with empty preferences",
                std::nullopt};
    } catch (const GeneralFailure &e) {
        return {{}, unreadable + " nor renamed (" + e.what() + ")" + keptInMemory, e.what()};
    }
}

} // namespace

PreferenceLoad loadPreferenceFile(const std::filesystem::path &file,
                                  std::chrono::system_clock::time_point now)
{
    std::optional<std::string> bytes;
    try {
        bytes = readWholeFile(file);
    } catch (const FileTooLarge &e) {
        return unreadableContent(file, e.what(), now);
    } catch (const GeneralFailure &e) {
        return {{}, e.what() + keptInMemory, e.what()};
    }
    if (!bytes) {
        return {};
    }
    try {
        return {decodePreferences(*bytes), std::nullopt, std::nullopt};
    } catch (const GeneralFailure &e) {
        return unreadableContent(file, e.what(), now);
    }
}

} // namespace moltiva
