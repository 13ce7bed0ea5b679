// The per-user preference store: one in-memory copy per process, saved whole to its file.
#include "service/preference_store.h"

#include <stdexcept>
#include <utility>

#include <QScopeGuard>
#include <QCoro/QCoroFuture>

#include "console_log.h"
#include "core/atomic_file.h"
#include "core/private_directory.h"

namespace moltiva {

// Holds the preferences in memory and moves them to and from their file on a serial worker. One
// load fills the copy; after that reads come from memory, and a setter changes the copy first,
// then queues its whole encoding as a save. Access before open() has finished throws. The locator
// is held by shared pointer because jobs on the worker's thread use it too, and destruction waits
// for saves no longer than the exit deadline.
PreferenceStore::PreferenceStore(PreferenceLocator locator, std::chrono::milliseconds exitDeadline)
    : locator_(std::make_shared<const PreferenceLocator>(std::move(locator))),
      exitDeadline_(exitDeadline)
{
}

PreferenceStore::~PreferenceStore()
{
    static_cast<void>(finishSaves());
}

bool PreferenceStore::finishSaves()
{
    if (stalled_) {
        return false; // already waited for and reported once
    }
    // A timeout alone is not a lost save: the worker may be busy with a load, so the count of
    // unfinished saves decides whether there is anything to report.
    if (!worker_.waitUntilIdle(exitDeadline_) && *pendingSaves_ > 0) {
        stalled_ = true;
        consoleLine(std::string_view(
            "Error saving preferences to disk: the save did not finish before exit"));
        return false;
    }
    return true;
}

QCoro::Task<PreferenceStore *> PreferenceStore::open()
{
    if (opened_) {
        co_return this;
    }
    // Opens that overlap share one load; only an open that finds none under way starts another and
    // gives it a new generation.
    if (!loading_) {
        ++loadGeneration_;
        loading_ = resultOn(worker_, [locator = locator_] { return load(*locator); });
    }
    // The number tells this open's load from a later one. If opens A and B wait on load 1, it
    // fails and A clears it, open C may start load 2 before B resumes; B then sees 1 against 2 and
    // leaves C's load alone.
    const std::uint64_t generation = loadGeneration_;
    const QFuture<JobOutcome<PreferenceLoad>> loading = *loading_;
    JobOutcome<PreferenceLoad> outcome = co_await loading;
    // The first open to resume settles the load for every open that waited on it.
    if (generation == loadGeneration_ && loading_.has_value()) {
        // Cleared after a failure as well, so the next open() loads again instead of meeting the
        // old exception.
        loading_.reset();
        if (!outcome.exception) {
            if (outcome.value->notice) {
                consoleLine("Exception " + *outcome.value->notice);
            }
            copy_ = std::move(outcome.value->map);
            // A reason set here makes save() refuse for the rest of the run, while the copy in
            // memory stays usable.
            unsaved_ = std::move(outcome.value->unsaved);
            opened_ = true;
        }
    }
    // Outside the block above, so that every open that waited on a failed load throws, not just
    // the one that settled it.
    if (outcome.exception) {
        std::rethrow_exception(outcome.exception);
    }
    co_return this;
}

const PreferenceMap &PreferenceStore::openedCopy() const
{
    if (!opened_) {
        throw std::logic_error("The preference store is used before it was opened");
    }
    return copy_;
}

PreferenceMap &PreferenceStore::openedCopy()
{
    (void)std::as_const(*this).openedCopy();
    return copy_;
}

bool PreferenceStore::contains(const std::string &key) const
{
    return openedCopy().contains(key);
}

const PreferenceValue *PreferenceStore::find(const std::string &key) const
{
    return openedCopy().find(key);
}

std::optional<std::string> PreferenceStore::getString(const std::string &key) const
{
    return openedCopy().getString(key);
}

std::optional<std::int64_t> PreferenceStore::getInt(const std::string &key) const
{
    return openedCopy().getInt(key);
}

std::optional<bool> PreferenceStore::getBool(const std::string &key) const
{
    return openedCopy().getBool(key);
}

QCoro::Task<bool> PreferenceStore::setString(std::string key, std::string value)
{
    // The copy changes before the save is awaited, so readers see the new value at once, and a
    // failed save does not take it back.
    openedCopy().set(key, std::move(value));
    co_return co_await save();
}

QCoro::Task<bool> PreferenceStore::setInt(std::string key, std::int64_t value)
{
    openedCopy().set(key, value);
    co_return co_await save();
}

QCoro::Task<bool> PreferenceStore::setBool(std::string key, bool value)
{
    openedCopy().set(key, value);
    co_return co_await save();
}

QCoro::Task<bool>
PreferenceStore::setValues(std::vector<std::pair<std::string, PreferenceValue>> values)
{
    PreferenceMap &copy = openedCopy();
    // All values go into the copy before the single save, so no file is written with only some of
    // them.
    for (auto &[key, value] : values) {
        copy.set(key, std::move(value));
    }
    co_return co_await save();
}

QCoro::Task<bool> PreferenceStore::clear()
{
    openedCopy().clear();
    co_return co_await save();
}

QCoro::Task<bool> PreferenceStore::save()
{
    if (unsaved_) {
        consoleLine("Error saving preferences to disk: not saved this run: " + *unsaved_);
        co_return false;
    }
    // Encoded now, queued behind earlier saves: the last save asked for writes the final copy.
    std::string bytes = encodePreferences(copy_);
    // Counted before the job is queued, so finishSaves() also sees a save that has not started.
    ++*pendingSaves_;
    // The job carries its own bytes and pointers and never touches the store, because it may still
    // be running when the exit deadline has passed and the store is gone.
    const QFuture<JobOutcome<SaveFailure>> saving =
        resultOn(worker_, [locator = locator_, pending = pendingSaves_, bytes = std::move(bytes)] {
            // The guard lowers the count on every way out, also when write() throws.
            const auto counted = qScopeGuard([&pending] { --*pending; });
            return write(*locator, bytes);
        });
    const JobOutcome<SaveFailure> outcome = co_await saving;
    if (outcome.exception) {
        std::rethrow_exception(outcome.exception);
    }
    // An empty failure means the save succeeded; a text is the line to log.
    const SaveFailure &failure = *outcome.value;
    if (!failure) {
        co_return true;
    }
    consoleLine(*failure);
    co_return false;
}

PreferenceLoad PreferenceStore::load(const PreferenceLocator &locator)
{
    const std::optional<std::filesystem::path> file = locator();
    // Having no file is no error on loading: the store opens with a default load, and it is
    // write() that reports the missing location.
    if (!file) {
        return {};
    }
    // Loads and saves run one at a time on the same worker, so this clearing cannot meet a save of
    // this store halfway through.
    removeLeftoverTemporaries(*file);
    return loadPreferenceFile(*file, std::chrono::system_clock::now());
}

PreferenceStore::SaveFailure PreferenceStore::write(const PreferenceLocator &locator,
                                                    const std::string &bytes)
{
    // The order of the handlers matters: std::logic_error is also a std::exception, and the
    // general handler would turn it into a mere failure text.
    try {
        const std::optional<std::filesystem::path> file = locator();
        if (!file) {
            return "Unable to determine where to write preferences.";
        }
        // A bare file name has an empty parent path, and then there is no directory to create.
        if (file->has_parent_path()) {
            createPrivateDirectories(file->parent_path());
        }
        // A new file is made 0600 and an existing one keeps its mode (posix_atomic_file.cpp).
        replaceFileAtomically(*file, bytes);
        return std::nullopt;
    } catch (const std::logic_error &) {
        throw; // a programming error: it surfaces where the save is awaited
    } catch (const std::exception &e) {
        return "Error saving preferences to disk: " + std::string(e.what());
    }
}

} // namespace moltiva
