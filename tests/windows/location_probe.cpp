// Reports what the core finds out about this executable on Windows, one "name=value" line
// each, in UTF-8:
//   location_probe                 roaming, executable, company, product, file (or failure)
//   location_probe save-loop FILE  saves complete preference states in a row until killed,
//                                  printing "saved" after each
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <windows.h>

#include <shellapi.h>

#include "core/atomic_file.h"
#include "core/preference_file.h"
#include "core/preference_folder.h"
#include "preference_crash_payload.h"

namespace {

void say(const std::string &line)
{
    const std::string withEnd = line + "\n";
    std::fwrite(withEnd.data(), 1, withEnd.size(), stdout);
    std::fflush(stdout);
}

std::string utf8(const std::u16string &text)
{
    return moltiva::utf8Path(std::filesystem::path(text));
}

void sayOptional(const char *name, const std::optional<std::u16string> &value)
{
    say(value ? std::string(name) + "=" + utf8(*value) : std::string(name) + " absent");
}

int where()
{
    try {
        const auto facts = moltiva::readWindowsLocationFacts();
        if (!facts) {
            say("no location");
            return 0;
        }
        say("roaming=" + utf8(facts->roamingAppData));
        say("executable=" + utf8(facts->executablePath));
        sayOptional("company", facts->companyName);
        sayOptional("product", facts->productName);
        const auto file = moltiva::windowsPreferenceFile();
        say(file ? "file=" + moltiva::utf8Path(*file) : std::string("no location"));
    } catch (const std::exception &e) {
        say(std::string("failure=") + e.what());
    }
    return 0;
}

// The same steps as the preference store's save: encode the whole copy, replace the file.
int saveLoop(const std::filesystem::path &file)
{
    moltiva::PreferenceMap map;
    if (const auto bytes = moltiva::readWholeFile(file)) {
        map = moltiva::decodePreferences(*bytes);
    }
    for (std::int64_t n = map.getInt("n").value_or(0) + 1;; ++n) {
        map.set("payload", moltiva::testing::crashPayload(n));
        moltiva::replaceFileAtomically(file, moltiva::encodePreferences(map));
        say("saved");
        map.set("n", n);
        moltiva::replaceFileAtomically(file, moltiva::encodePreferences(map));
        say("saved");
    }
}

std::vector<std::wstring> arguments()
{
    int count = 0;
    const std::unique_ptr<LPWSTR, decltype(&LocalFree)> list(
        CommandLineToArgvW(GetCommandLineW(), &count), &LocalFree);
    std::vector<std::wstring> result;
    for (int i = 1; list && i < count; ++i) {
        result.emplace_back(list.get()[i]);
    }
    return result;
}

} // namespace

int main()
{
    const auto args = arguments();
    if (args.empty() || args[0] == L"where") {
        return where();
    }
    if (args[0] == L"save-loop" && args.size() == 2) {
        return saveLoop(std::filesystem::path(args[1]));
    }
    say("usage: location_probe [where | save-loop FILE]");
    return 2;
}
