// The preference location found through the real Win32 calls, by probe executables that
// carry different version information.
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "child_process.h"
#include "core/atomic_file.h"
#include "core/preference_file.h"
#include "core/preference_folder.h"

namespace moltiva {
namespace {

using testing::executableFolder;
using testing::runChild;

std::filesystem::path fromUtf8(const std::string &text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// The roaming folder as the environment names it, independent of SHGetKnownFolderPath.
std::string appData()
{
    const wchar_t *value = _wgetenv(L"APPDATA");
    return value != nullptr ? utf8Path(std::filesystem::path(value)) : std::string();
}

// "name=value" lines, and "name absent" for a missing value.
std::map<std::string, std::optional<std::string>> report(const std::string &output)
{
    std::map<std::string, std::optional<std::string>> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        const auto equals = line.find('=');
        if (equals != std::string::npos) {
            lines[line.substr(0, equals)] = line.substr(equals + 1);
        } else if (line.ends_with(" absent")) {
            lines[line.substr(0, line.size() - 7)] = std::nullopt;
        } else {
            lines[line] = "";
        }
    }
    return lines;
}

struct ProbeCase {
    std::string executable;             // in the test executable's folder
    std::optional<std::string> company; // as the version information holds them
    std::optional<std::string> product;
    std::string subdirectory; // under the roaming folder
    bool created;
};

void checkProbe(const ProbeCase &c)
{
    SCOPED_TRACE(c.executable);
    const std::string roaming = appData();
    ASSERT_FALSE(roaming.empty()) << "APPDATA is not set";
    const auto directory = fromUtf8(roaming + "\\" + c.subdirectory);
    // Removes what an earlier run made, from the first level under the roaming folder down.
    const auto firstLevel =
        fromUtf8(roaming + "\\" + c.subdirectory.substr(0, c.subdirectory.find('\\')));
    std::filesystem::remove_all(firstLevel);

    const auto executable = executableFolder() / fromUtf8(c.executable);
    const auto result = runChild(executable);
    ASSERT_EQ(result.exitCode, 0U) << result.output;
    const auto lines = report(result.output);
    ASSERT_EQ(lines.count("failure"), 0U) << result.output;

    EXPECT_EQ(lines.at("roaming"), roaming);
    EXPECT_EQ(lines.at("executable"), utf8Path(executable));
    EXPECT_EQ(lines.at("company"), c.company);
    EXPECT_EQ(lines.at("product"), c.product);
    EXPECT_EQ(lines.at("file"), roaming + "\\" + c.subdirectory + "\\preferences.json");
    // Nothing at all is made for a path that is too long.
    EXPECT_EQ(std::filesystem::exists(firstLevel), c.created);
    std::error_code error;
    EXPECT_EQ(std::filesystem::is_directory(directory, error), c.created);
    // Opening makes the directory only; the file comes with the first save.
    EXPECT_FALSE(std::filesystem::exists(directory / "preferences.json", error));
    std::filesystem::remove_all(firstLevel);
}

TEST(WindowsLocation, VersionInformationNamesTheDirectory)
{
    const std::string longCompany(200, 'C');
    const ProbeCase cases[] = {
        {"probe-company-product.exe", "Moltiva", "Vorudazo Moltiva", "Moltiva\\Vorudazo Moltiva",
         true},
        {"probe-product-only.exe", std::nullopt, "Solo Prodotto", "Solo Prodotto", true},
        // Cleaning drops the trailing full stop only, so "Tool " keeps its space.
        {"probe-tool-dot.exe", "Città <Srl>", "Tool .", "Città _Srl_\\Tool ", true},
        {"probe-forbidden.exe", std::nullopt, "a<b>c:d\"e/f\\g|h?i*j", "a_b_c_d_e_f_g_h_i_j", true},
        // Each name is looked up in code page 04e4 first, then in 04b0.
        {"probe-both-pages.exe", "Prima", "Entrambe", "Prima\\Entrambe", true},
        // Only language 0409 is read.
        {"probe-other-language.exe", std::nullopt, std::nullopt, "probe-other-language", true},
        // 255 units of product name: the path is longer than 260 units, so it is used but not
        // created.
        {"probe-long.exe", longCompany, std::string(300, 'P'),
         longCompany + "\\" + std::string(255, 'P'), false},
        {"probe-plain.exe", std::nullopt, std::nullopt, "probe-plain", true},
        // The release executable's resource template.
        {"probe-release.exe", "Moltiva", "Vorudazo Moltiva", "Moltiva\\Vorudazo Moltiva", true},
    };
    for (const auto &c : cases) {
        checkProbe(c);
    }
}

// Without version information the executable's own name counts, whatever its letters.
TEST(WindowsLocation, ExecutableNameWithoutVersionInformation)
{
    const auto renamed = executableFolder() / fromUtf8("Sondà ñ.v2.exe");
    std::filesystem::copy_file(executableFolder() / "probe-plain.exe", renamed,
                               std::filesystem::copy_options::overwrite_existing);
    checkProbe({"Sondà ñ.v2.exe", std::nullopt, std::nullopt, "Sondà ñ.v2", true});
    std::filesystem::remove(renamed);
}

std::optional<std::wstring> versionText(const std::vector<unsigned char> &info, const wchar_t *name)
{
    void *value = nullptr;
    UINT length = 0;
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
    if (VerQueryValueW(info.data(), query.c_str(), &value, &length) == 0 || value == nullptr) {
        return std::nullopt;
    }
    return std::wstring(static_cast<const wchar_t *>(value));
}

TEST(WindowsLocation, ReleaseTemplateCarriesTheVersion)
{
    const auto executable = executableFolder() / "probe-release.exe";
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(executable.c_str(), &ignored);
    ASSERT_GT(size, 0U);
    std::vector<unsigned char> info(size);
    ASSERT_NE(GetFileVersionInfoW(executable.c_str(), 0, size, info.data()), 0);

    void *fixed = nullptr;
    UINT fixedLength = 0;
    ASSERT_NE(VerQueryValueW(info.data(), L"\\", &fixed, &fixedLength), 0);
    const auto *version = static_cast<const VS_FIXEDFILEINFO *>(fixed);
    EXPECT_EQ(version->dwFileVersionMS, 0x00010002U);
    EXPECT_EQ(version->dwFileVersionLS, 0x00030000U);
    EXPECT_EQ(version->dwProductVersionMS, 0x00010002U);
    EXPECT_EQ(versionText(info, L"FileVersion"), L"1.2.3");
    EXPECT_EQ(versionText(info, L"ProductVersion"), L"1.2.3");
    EXPECT_EQ(versionText(info, L"OriginalFilename"), L"probe-release.exe");
    EXPECT_EQ(versionText(info, L"LegalCopyright"), L"Copyright \u00A9 2026 Moltiva");
}

} // namespace
} // namespace moltiva
