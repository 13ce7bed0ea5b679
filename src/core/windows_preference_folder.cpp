// Where the preference file lives on Windows: under the roaming application-data folder, in
// a directory named from the executable's version information.
#include "core/preference_folder.h"

#include <algorithm>

#include "core/errors.h"

#ifdef _WIN32
#include <cwchar>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include "core/preference_file.h"
#endif

namespace moltiva {
namespace {

// The set is spelled out, so the result does not depend on the locale. It goes beyond ASCII to the
// no-break space, the ideographic space and U+FEFF, among others.
bool isWindowsTrailingSpace(char16_t c)
{
    return (c >= 0x0009 && c <= 0x000D) || c == 0x0020 || c == 0x0085 || c == 0x00A0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

} // namespace

// Makes one directory name out of free text, or nothing if no character is left: "..." gives an
// empty optional, so the caller can use its fallback.
std::optional<std::u16string> cleanWindowsName(std::u16string_view value)
{
    constexpr std::u16string_view forbidden = u"<>:\"/\\|?*";
    constexpr std::size_t maxUnits = 255;
    std::u16string name(value);
    // Both separators are among the replaced characters, so a value cannot add a directory level:
    // "A\B" becomes "A_B".
    std::replace_if(
        name.begin(), name.end(),
        [forbidden](char16_t c) { return forbidden.find(c) != std::u16string_view::npos; }, u'_');
    // Spaces go before dots, so "Acme. " loses its space, then its dot, and becomes "Acme".
    while (!name.empty() && isWindowsTrailingSpace(name.back())) {
        name.pop_back();
    }
    while (!name.empty() && name.back() == u'.') {
        name.pop_back();
    }
    // Counted in UTF-16 units, not characters: a name of 300 units keeps its first 255.
    if (name.size() > maxUnits) {
        name.resize(maxUnits);
    }
    if (name.empty()) {
        return std::nullopt;
    }
    return name;
}

// Works only on the facts and the exists callback it is given and creates nothing itself; the
// create flag tells the caller whether to.
WindowsPreferenceDirectory
windowsPreferenceDirectory(const WindowsLocationFacts &facts,
                           const std::function<bool(const std::u16string &)> &exists)
{
    // A missing value and one that cleans to nothing both come out empty, so the choices below
    // need not tell them apart.
    const auto clean = [](const std::optional<std::u16string> &raw) {
        return raw ? cleanWindowsName(*raw) : std::nullopt;
    };
    const auto company = clean(facts.companyName);
    const auto product =
        clean(facts.productName).value_or(fileNameWithoutExtension(facts.executablePath));
    // Without a company the product's directory sits directly under the roaming folder: "Acme" and
    // "Tool" give "Acme\Tool", no company gives "Tool".
    const std::u16string subdirectory = company ? *company + u"\\" + product : product;
    std::u16string path = facts.roamingAppData + u"\\" + subdirectory;
    // A path over the limit is still returned, but without asking whether it exists and without a
    // request to create it.
    const bool create = path.size() <= windowsMaxPath && !exists(path);
    return {std::move(path), create};
}

#ifdef _WIN32
namespace {

struct CoTaskMemDeleter {
    void operator()(wchar_t *p) const { CoTaskMemFree(p); }
};

// wchar_t is 16 bits wide on Windows, so the units carry over one for one. The length is explicit,
// so nulls inside it are copied too.
std::u16string fromWide(const wchar_t *text, std::size_t length)
{
    return std::u16string(reinterpret_cast<const char16_t *>(text), length);
}

// Looks the name up in two string tables, "040904e4" and then "040904b0"; the first that has it
// wins, even if its value is empty.
std::optional<std::u16string> versionString(const std::vector<unsigned char> &info,
                                            const wchar_t *name)
{
    for (const wchar_t *codePage : {L"04e4", L"04b0"}) {
        const std::wstring query =
            std::wstring(L"\\StringFileInfo\\0409") + codePage + L"\\" + name;
        void *value = nullptr;
        UINT length = 0;
        if (VerQueryValueW(info.data(), query.c_str(), &value, &length) != 0 && value != nullptr) {
            // The length counts characters and may include the terminating null.
            std::u16string text = fromWide(static_cast<const wchar_t *>(value), length);
            // Cuts at the first null, since a null left in the text would end up inside a
            // directory name.
            text.erase(std::find(text.begin(), text.end(), u'\0'), text.end());
            return text;
        }
    }
    return std::nullopt;
}

} // namespace

// An empty result means there is no roaming folder to use. Missing version strings are no failure:
// they stay unset, and windowsPreferenceDirectory falls back to the executable's name.
std::optional<WindowsLocationFacts> readWindowsLocationFacts()
{
    WindowsLocationFacts facts;

    wchar_t *rawFolder = nullptr;
    const HRESULT folderResult =
        SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &rawFolder);
    // Owned before the result is checked, because the shell requires the buffer to be freed
    // whether or not the call succeeded.
    const std::unique_ptr<wchar_t, CoTaskMemDeleter> folder(rawFolder);
    if (FAILED(folderResult)) {
        // These two results are raised as errors; any other failure is returned as an absent
        // location, which windowsPreferenceFile passes on.
        if (folderResult == E_INVALIDARG || folderResult == E_FAIL) {
            throw GeneralFailure("The roaming application-data folder is unavailable (HRESULT " +
                                 std::to_string(static_cast<unsigned long>(folderResult)) + ")");
        }
        return std::nullopt;
    }
    facts.roamingAppData = fromWide(folder.get(), std::wcslen(folder.get()));

    std::wstring executable(windowsMaxPath, L'\0');
    const DWORD length =
        GetModuleFileNameW(nullptr, executable.data(), static_cast<DWORD>(executable.size()));
    if (length == 0) {
        throw GeneralFailure("The executable's path is unavailable (error " +
                             std::to_string(GetLastError()) + ")");
    }
    // A path longer than the buffer comes back cut, with its terminating null inside the
    // count.
    executable.resize(length);
    executable.erase(std::find(executable.begin(), executable.end(), L'\0'), executable.end());
    facts.executablePath = fromWide(executable.c_str(), executable.size());

    DWORD ignored = 0;
    const DWORD infoSize = GetFileVersionInfoSizeW(executable.c_str(), &ignored);
    // A size of 0 means the executable has no version information that can be read, so both names
    // stay unset.
    if (infoSize > 0) {
        std::vector<unsigned char> info(infoSize);
        if (GetFileVersionInfoW(executable.c_str(), 0, infoSize, info.data()) != 0) {
            facts.companyName = versionString(info, L"CompanyName");
            facts.productName = versionString(info, L"ProductName");
        }
    }
    return facts;
}

// Creates the directory if needed but not the file, whose path is returned whether or not it
// exists.
std::optional<std::filesystem::path> windowsPreferenceFile()
{
    const std::optional<WindowsLocationFacts> facts = readWindowsLocationFacts();
    if (!facts) {
        return std::nullopt;
    }
    // The error_code overload does not throw. A check that fails counts as "not there", and the
    // creation below then reports any real obstacle.
    const auto directory = windowsPreferenceDirectory(*facts, [](const std::u16string &path) {
        std::error_code error;
        return std::filesystem::exists(path, error);
    });
    if (directory.create) {
        std::error_code error;
        // Creates the company level as well as the product's. A directory that has appeared since
        // the check is not an error.
        std::filesystem::create_directories(directory.path, error);
        if (error) {
            throw GeneralFailure("Unable to create the preference directory: " + error.message());
        }
    }
    std::u16string file = directory.path + u"\\";
    for (const char c : preferenceFileName) {
        // The step through unsigned char prevents sign extension: a byte 0xE9 becomes 0x00E9, not
        // 0xFFE9.
        file += static_cast<char16_t>(static_cast<unsigned char>(c));
    }
    return std::filesystem::path(file);
}
#endif

} // namespace moltiva
