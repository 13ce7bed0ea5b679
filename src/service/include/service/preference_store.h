// The per-user preference store: one in-memory copy per process, saved whole to its file.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QFuture>
#include <QCoro/QCoroTask>

#include "core/preference_file.h"
#include "core/preference_loading.h"
#include "service/serial_worker.h"

namespace moltiva {

// Finds the preference file, creating its directory where the platform's rules say so.
// No value: there is no location, the store works in memory only. Throws GeneralFailure when
// the location cannot be determined. Called on the store's worker thread, one call at a time.
using PreferenceLocator = std::function<std::optional<std::filesystem::path>()>;

// The per-user preferences: one in-memory copy per process, read from the preference file by
// the first successful open and saved whole after every change. Reads answer from the copy;
// writes change the copy before they return and complete once the file is saved.
//
// Reading and saving run on one worker thread, never on the UI thread, one after another in
// the order they were asked for; a save writes a temporary file beside the preference file,
// flushes it to disk and renames it over the old one, so the file is never torn. The last
// save asked for carries the copy's final state.
//
// Destroying the store (at exit) waits for the work still queued, but at most the exit
// deadline: a save that cannot finish by then (a stalled disk or network file system) is left
// to finish alone or not at all, with the console line "Error saving preferences to disk: the
// save did not finish before exit"; the file then holds its old content, whole. A coroutine
// still waiting on an open must be done first; one waiting on a save resumes only if the save
// finishes.
class PreferenceStore {
public:
    static constexpr std::chrono::milliseconds defaultExitDeadline{3000};

    explicit PreferenceStore(PreferenceLocator locator,
                             std::chrono::milliseconds exitDeadline = defaultExitDeadline);
    ~PreferenceStore();
    PreferenceStore(const PreferenceStore &) = delete;
    PreferenceStore &operator=(const PreferenceStore &) = delete;

    // The first successful open loads the file; opens made while it loads wait for it. A file
    // whose content cannot be used is set aside and the copy starts empty; a path that cannot
    // be read leaves an empty copy that is not saved this run (loadPreferenceFile, both with
    // an "Exception " line). A failure to determine the location (GeneralFailure) retains
    // nothing, and the next open tries again. Each load first removes temporary files that
    // killed saves left beside the file.
    // That failure reaches whoever awaits the open: the status lookup and the identifier fail
    // before any request, and the screen's runDetached logs each as "Unhandled asynchronous
    // error: ..."; the window keeps its progress indicator and an empty footer, and Alt+R and
    // the buttons end the same way on the console.
    QCoro::Task<PreferenceStore *> open();
    // Waits for the saves asked for so far, at most the exit deadline; false (with the console
    // line below) when one is still unfinished then. The program's end calls it before the
    // process goes: the destructor, or a session ending under it.
    bool finishSaves();

    // True once an open has completed.
    [[nodiscard]] bool isOpen() const { return opened_; }

    // Reads and writes need an opened store (std::logic_error otherwise). A typed read of a
    // value of another kind is a TypeError.
    [[nodiscard]] bool contains(const std::string &key) const;
    // The stored value whatever its kind; null when the key is absent.
    [[nodiscard]] const PreferenceValue *find(const std::string &key) const;
    [[nodiscard]] std::optional<std::string> getString(const std::string &key) const;
    [[nodiscard]] std::optional<std::int64_t> getInt(const std::string &key) const;
    [[nodiscard]] std::optional<bool> getBool(const std::string &key) const;

    // True when the whole file was written. A failure (saves off this run included) is
    // reported by false and a console line, never by an exception.
    QCoro::Task<bool> setString(std::string key, std::string value);
    QCoro::Task<bool> setInt(std::string key, std::int64_t value);
    QCoro::Task<bool> setBool(std::string key, bool value);
    // Values that belong together: all of them enter the copy, then one save writes them, so
    // the file never holds some without the others, however the process ends.
    QCoro::Task<bool> setValues(std::vector<std::pair<std::string, PreferenceValue>> values);
    QCoro::Task<bool> clear();

private:
    // A save's failure, as the console line that reports it; no value: the file was written.
    using SaveFailure = std::optional<std::string>;

    const PreferenceMap &openedCopy() const;
    PreferenceMap &openedCopy();
    QCoro::Task<bool> save();

    static PreferenceLoad load(const PreferenceLocator &locator);
    static SaveFailure write(const PreferenceLocator &locator, const std::string &bytes);

    std::shared_ptr<const PreferenceLocator> locator_;
    std::chrono::milliseconds exitDeadline_;
    PreferenceMap copy_;
    bool opened_ = false;
    bool stalled_ = false; // a save did not finish within the exit deadline
    // Why the copy is not saved this run (PreferenceLoad::unsaved).
    std::optional<std::string> unsaved_;
    std::optional<QFuture<JobOutcome<PreferenceLoad>>> loading_;
    std::uint64_t loadGeneration_ = 0;
    // Saves asked for and not yet run to their end; the worker's jobs count down.
    std::shared_ptr<std::atomic<int>> pendingSaves_ = std::make_shared<std::atomic<int>>(0);
    SerialWorker worker_;
};

} // namespace moltiva
