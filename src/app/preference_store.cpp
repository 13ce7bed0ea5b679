/*
 * Keeps the preferences in memory and mirrors them to a file through one serial worker. open()
 * loads the file there and must succeed before a getter or setter is used. A setter changes the
 * copy first, then save() encodes the whole copy and queues a write, so readers see a value before
 * the disk holds it. The queued work captures the shared locator and its own data, not the store.
 * Failures come back inside outcomes: open() rethrows them, while save() turns ordinary ones into
 * a console line and false.
 */
#include "app/preference_store.h"

#include <stdexcept>
#include <utility>

#include <QPromise>
#include <QCoro/QCoroFuture>

#include "app/console_log.h"
#include "core/atomic_file.h"
#include "core/private_directory.h"

namespace moltiva {
namespace {

// Runs `work` on the worker and delivers its result through a future. `work` has to catch its own
// exceptions, as both callers do: a throw would skip addResult and finish. QPromise cannot be
// copied; the shared pointer keeps that from binding the closure.
template <typename T, typename Work> QFuture<T> runOn(SerialWorker &worker, Work work)
{
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    worker.post([promise, work = std::move(work)]() mutable {
        promise->addResult(work());
        promise->finish();
    });
    return future;
}

} // namespace

PreferenceStore::PreferenceStore(PreferenceLocator locator, std::chrono::milliseconds exitDeadline)
    : locator_(std::make_shared<const PreferenceLocator>(std::move(locator))),
      exitDeadline_(exitDeadline)
{
}

PreferenceStore::~PreferenceStore()
{
    // A load still running at the deadline loses nothing, so only an unfinished save is reported.
    if (!worker_.waitUntilIdle(exitDeadline_) && *pendingSaves_ > 0) {
        consoleLine(std::string_view(
            "Error saving preferences to disk: the save did not finish before exit"));
    }
}

QCoro::Task<PreferenceStore *> PreferenceStore::open()
{
    if (opened_) {
        co_return this;
    }
    // Opens that arrive during a load join it instead of queuing another.
    if (!loading_) {
        ++loadGeneration_;
        loading_ = runOn<LoadOutcome>(worker_, [locator = locator_] {
            try {
                return load(*locator);
            } catch (...) {
                return LoadOutcome{{}, std::current_exception()};
            }
        });
    }
    // Both are copied before suspending, because another open may resume first and reset loading_.
    const std::uint64_t generation = loadGeneration_;
    const QFuture<LoadOutcome> loading = *loading_;
    LoadOutcome outcome = co_await loading;
    // The first open to resume settles the load for every open that waited on it.
    if (generation == loadGeneration_ && loading_.has_value()) {
        // Reset after a failure too, so the next open() loads afresh. Say A and B wait on load 1:
        // A resumes and resets it, a new open starts load 2, then B finds 1 != 2 and leaves load 2
        // alone.
        loading_.reset();
        if (!outcome.failure) {
            copy_ = std::move(outcome.map);
            opened_ = true;
        }
    }
    if (outcome.failure) {
        std::rethrow_exception(outcome.failure);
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

// A QCoro task starts running when called, so the copy has changed by the time the caller gets the
// task. The result tells only whether the file was written; after false the copy still holds the
// new value.
QCoro::Task<bool> PreferenceStore::setString(std::string key, std::string value)
{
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

// The file is not deleted: an encoded empty map replaces its contents.
QCoro::Task<bool> PreferenceStore::clear()
{
    openedCopy().clear();
    co_return co_await save();
}

QCoro::Task<bool> PreferenceStore::save()
{
    // Encoded now, queued behind earlier saves: the last save asked for writes the final copy.
    std::string bytes = encodePreferences(copy_);
    // Counted before queuing, so the destructor cannot overlook a save that has not started.
    ++*pendingSaves_;
    const QFuture<SaveOutcome> saving = runOn<SaveOutcome>(
        worker_, [locator = locator_, pending = pendingSaves_, bytes = std::move(bytes)] {
            SaveOutcome outcome;
            try {
                outcome = write(*locator, bytes);
            } catch (...) {
                outcome = {SaveOutcome::Kind::Failed, {}, std::current_exception()};
            }
            // Reached after a failure as well, since the catch above lets nothing through.
            --*pending;
            return outcome;
        });
    SaveOutcome outcome = co_await saving;
    if (outcome.failure) {
        try {
            // Rethrown to sort it by type: a logic_error goes on to the caller, other standard
            // exceptions become text for the console.
            std::rethrow_exception(outcome.failure);
        } catch (const std::logic_error &) {
            throw;
        } catch (const std::exception &e) {
            outcome.description = e.what();
        }
    }
    switch (outcome.kind) {
    case SaveOutcome::Kind::Written:
        co_return true;
    case SaveOutcome::Kind::NoLocation:
        consoleLine(std::string_view("Unable to determine where to write preferences."));
        co_return false;
    case SaveOutcome::Kind::Failed:
        break;
    }
    consoleLine("Error saving preferences to disk: " + outcome.description);
    co_return false;
}

// No location and no file both give an empty map without a failure, which open() takes as a
// successful load.
PreferenceStore::LoadOutcome PreferenceStore::load(const PreferenceLocator &locator)
{
    const std::optional<std::filesystem::path> file = locator();
    if (!file) {
        return {};
    }
    removeLeftoverTemporaries(*file);
    const std::optional<std::string> bytes = readWholeFile(*file);
    if (!bytes) {
        return {};
    }
    return {decodePreferences(*bytes), nullptr};
}

PreferenceStore::SaveOutcome PreferenceStore::write(const PreferenceLocator &locator,
                                                    const std::string &bytes)
{
    // Asked again for each save, so the location may differ from the one loaded.
    const std::optional<std::filesystem::path> file = locator();
    if (!file) {
        return {SaveOutcome::Kind::NoLocation, {}, nullptr};
    }
    if (file->has_parent_path()) {
        createPrivateDirectories(file->parent_path());
    }
    replaceFileAtomically(*file, bytes);
    return {SaveOutcome::Kind::Written, {}, nullptr};
}

} // namespace moltiva
