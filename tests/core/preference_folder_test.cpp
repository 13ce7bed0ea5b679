// The preference folder rules of each platform, checked with the system's answers passed in.
#include "core/preference_folder.h"

#include <set>

#include <gtest/gtest.h>

#include "core/errors.h"

namespace moltiva {
namespace {

// The last path component is taken first, then its extension. Trailing separators go before the
// cut, so "/opt/app/tool.d//" becomes "tool.d" and then "tool". Only the last dot counts:
// "archive.tar.gz" gives "archive.tar". A dot that opens the name starts no extension, so
// ".hidden" stays whole while ".hidden.conf" loses ".conf". The name ".." is kept as a special
// case, though "..." is cut at its last dot to "..".
TEST(PreferenceFolder, FileNameWithoutExtension)
{
    const struct {
        const char *path;
        const char *name;
    } cases[] = {
        {"/usr/bin/vorudazo-moltiva", "vorudazo-moltiva"},
        {"/opt/app/tool.bin", "tool"},
        {"/opt/app/archive.tar.gz", "archive.tar"},
        {"/opt/app/.hidden", ".hidden"},
        {"/opt/app/.hidden.conf", ".hidden"},
        {"/opt/app/name.", "name"},
        {"/opt/app/..", ".."},
        {"/opt/app/.", "."},
        {"/opt/app/...", ".."},
        {"/opt/app/tool/", "tool"},
        {"/opt/app/tool.d//", "tool"},
        {"tool.exe", "tool"},
        {"/", ""},
        {"", ""},
        {"dir.x/tool", "tool"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(fileNameWithoutExtension(std::string_view(c.path)), c.name) << c.path;
    }

    // The UTF-16 form takes both the backslash and the slash as separators: "C:\apps/tool.v2.exe"
    // gives "tool.v2". A dot in a folder name has no effect, as "C:\dir.d\tool" shows.
    const struct {
        const char16_t *path;
        const char16_t *name;
    } windowsCases[] = {
        {u"C:\\Program Files\\Moltiva\\Vorudazo Moltiva.exe", u"Vorudazo Moltiva"},
        {u"C:\\apps/tool.v2.exe", u"tool.v2"},
        {u"C:\\dir.d\\tool", u"tool"},
        {u"C:\\apps\\..", u".."},
        {u"\\\\server\\share\\app.exe\\", u"app"},
    };
    for (const auto &c : windowsCases) {
        EXPECT_EQ(fileNameWithoutExtension(std::u16string_view(c.path)), c.name);
    }
}

// An empty variable counts the same as an unset one. A filled xdg wins and home is then not
// needed; otherwise "/.local/share" is put after home, which is why "/home/u/" is expected with a
// doubled slash. With neither filled there is nothing to build on and the call throws.
TEST(PreferenceFolder, LinuxDataHome)
{
    using Env = std::optional<std::string>;
    const struct {
        Env xdg;
        Env home;
        const char *dataHome; // nullptr: the determination fails
    } cases[] = {
        {"/data", "/home/u", "/data"},
        {"", "/home/u", "/home/u/.local/share"},
        {std::nullopt, "/home/u", "/home/u/.local/share"},
        {std::nullopt, "/home/u/", "/home/u//.local/share"},
        {"/data", std::nullopt, "/data"},
        {"/data", "", "/data"},
        {std::nullopt, std::nullopt, nullptr},
        {"", "", nullptr},
        {"", std::nullopt, nullptr},
        {std::nullopt, "", nullptr},
    };
    for (const auto &c : cases) {
        // The placeholder keeps an unset variable apart from an empty one in a failure message,
        // since the two are separate rows with the same outcome.
        const std::string label = c.xdg.value_or("<unset>") + " | " + c.home.value_or("<unset>");
        if (c.dataHome == nullptr) {
            EXPECT_THROW((void)linuxDataHome(c.xdg, c.home), GeneralFailure) << label;
        } else {
            EXPECT_EQ(linuxDataHome(c.xdg, c.home), c.dataHome) << label;
        }
    }
}

// The application's folder wins if it exists, then an existing folder named after the executable.
// With neither there, the application's folder is chosen and is to be created. The executable's
// folder is therefore only ever kept in use, never newly made, unless both names are the same.
TEST(PreferenceFolder, LinuxDirectoryChoice)
{
    const struct {
        // Full paths that count as present for this row; the disk is not consulted.
        std::set<std::string> existing;
        const char *application;
        const char *executable;
        const char *directory;
        bool create;
    } cases[] = {
        {{}, "org.moltiva.App", "vorudazo-moltiva", "/d/org.moltiva.App", true},
        {{"/d/org.moltiva.App"},
         "org.moltiva.App",
         "vorudazo-moltiva",
         "/d/org.moltiva.App",
         false},
        {{"/d/vorudazo-moltiva"},
         "org.moltiva.App",
         "vorudazo-moltiva",
         "/d/vorudazo-moltiva",
         false},
        {{"/d/org.moltiva.App", "/d/vorudazo-moltiva"},
         "org.moltiva.App",
         "vorudazo-moltiva",
         "/d/org.moltiva.App",
         false},
        {{}, "vorudazo-moltiva", "vorudazo-moltiva", "/d/vorudazo-moltiva", true},
        {{"/d/vorudazo-moltiva"},
         "vorudazo-moltiva",
         "vorudazo-moltiva",
         "/d/vorudazo-moltiva",
         false},
    };
    for (const auto &c : cases) {
        // The lookup compares whole path strings, so the function must ask for exactly "/d/" plus
        // a name to find a row's folder.
        const auto exists = [&c](const std::filesystem::path &p) {
            return c.existing.count(p.string()) > 0;
        };
        const auto chosen = linuxPreferenceDirectory("/d", c.application, c.executable, exists);
        EXPECT_EQ(chosen.path, c.directory) << c.directory;
        // The flag is checked apart from the path because the first two rows choose the same
        // folder and differ only in whether it has to be made.
        EXPECT_EQ(chosen.create, c.create) << c.directory;
    }
}

// No existence check is passed in here, so the answer always asks for creation. A missing home and
// an empty one both throw, which keeps a folder from being built relative to nothing.
TEST(PreferenceFolder, MacDirectory)
{
    const auto chosen = macPreferenceDirectory("/Users/u", "vorudazo-moltiva");
    EXPECT_EQ(chosen.path, "/Users/u/Library/Application Support/vorudazo-moltiva");
    EXPECT_TRUE(chosen.create);
    EXPECT_THROW((void)macPreferenceDirectory(std::nullopt, "x"), GeneralFailure);
    EXPECT_THROW((void)macPreferenceDirectory("", "x"), GeneralFailure);
}

// The order of the steps decides these results. Reserved characters become "_", trailing white
// space goes, then trailing dots, then the length is capped, and no step is repeated. "Tool. "
// loses the space and then the dot, giving "Tool"; "Tool ." ends in a dot when spaces are trimmed,
// so only the dot goes and "Tool " keeps its space.
TEST(PreferenceFolder, WindowsNameCleaning)
{
    const struct {
        std::u16string raw;
        // No value means that nothing usable is left, as for "..." or blanks alone; the caller
        // then has to fall back on something else.
        std::optional<std::u16string> clean;
    } cases[] = {
        {u"Moltiva S.r.l.", u"Moltiva S.r.l"},
        {u"Tool .", u"Tool "},
        {u"Tool. ", u"Tool"},
        {u"Tool.. \t.", u"Tool.. \t"},
        {u"a<b>c:d\"e/f\\g|h?i*j", u"a_b_c_d_e_f_g_h_i_j"},
        {u"...", std::nullopt},
        {u"", std::nullopt},
        {u" \t", std::nullopt},
        {u"x\u0009\u000A\u000B\u000C\u000D\u0020\u0085\u00A0\u1680", u"x"},
        {u"x\u2000\u2005\u200A\u2028\u2029\u202F\u205F\u3000\uFEFF", u"x"},
        // Not in the list: these stay.
        {u"x\u200B", u"x\u200B"},
        {u"x\u0008", u"x\u0008"},
        {u"x\u180E", u"x\u180E"},
        {std::u16string(300, u'a'), std::u16string(255, u'a')},
        {std::u16string(254, u'a') + u"b.", std::u16string(254, u'a') + u"b"},
        {std::u16string(255, u'a') + u" ", std::u16string(255, u'a')},
        // The cap comes last, so a space at unit 255 stays.
        {std::u16string(254, u'a') + u" b", std::u16string(254, u'a') + u" "},
    };
    for (const auto &c : cases) {
        // The length labels the row, because the names are UTF-16 and up to 300 units long.
        EXPECT_EQ(cleanWindowsName(c.raw), c.clean) << c.raw.size();
    }
}

// The path is root, company, product. A company that is absent or cleans to nothing drops its
// level: ". " is trimmed to "." and then to nothing, so the product sits directly under root. An
// absent product is replaced by the executable's name without ".exe". Each name is cleaned on its
// own, so "A/B" becomes the single level "A_B".
TEST(PreferenceFolder, WindowsDirectory)
{
    const std::u16string root = u"C:\\Users\\u\\AppData\\Roaming";
    const std::u16string exe = u"C:\\Program Files\\Moltiva\\vorudazo-moltiva.exe";
    // A root of 243 units, so that a separator and a 16-unit name reach exactly 260.
    const std::u16string longRoot = u"C:\\" + std::u16string(240, u'r');
    const struct {
        std::u16string root;
        std::optional<std::u16string> company;
        std::optional<std::u16string> product;
        std::u16string directory;
        bool exists;
        bool create;
    } cases[] = {
        {root, std::nullopt, std::nullopt, root + u"\\vorudazo-moltiva", false, true},
        {root, u"Moltiva", u"Vorudazo Moltiva", root + u"\\Moltiva\\Vorudazo Moltiva", false, true},
        {root, u"Moltiva", u"Vorudazo Moltiva", root + u"\\Moltiva\\Vorudazo Moltiva", true, false},
        {root, u"Moltiva", std::nullopt, root + u"\\Moltiva\\vorudazo-moltiva", false, true},
        {root, u". ", u"Tool .", root + u"\\Tool ", false, true},
        {root, u"A/B", u"C:D", root + u"\\A_B\\C_D", false, true},
        // 3 + 240 + 1 + 16 = 260 units: still created.
        {longRoot, std::nullopt, u"vorudazo-moltiva", longRoot + u"\\vorudazo-moltiva", false,
         true},
        // 261 units: used, but not created at open.
        {longRoot, std::nullopt, u"vorudazo-moltivaX", longRoot + u"\\vorudazo-moltivaX", false,
         false},
    };
    for (const auto &c : cases) {
        // The existence check says yes only for the expected folder, and only in a row that sets
        // exists; a question about another path gets no.
        const auto chosen = windowsPreferenceDirectory(
            {c.root, exe, c.company, c.product},
            [&c](const std::u16string &path) { return c.exists && path == c.directory; });
        EXPECT_EQ(chosen.path, c.directory) << c.directory.size();
        // Two different reasons give false here: the folder is already there, or its path is over
        // 260 units.
        EXPECT_EQ(chosen.create, c.create) << c.directory.size();
    }
}

} // namespace
} // namespace moltiva
