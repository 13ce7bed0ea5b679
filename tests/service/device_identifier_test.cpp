// The device identifier: the derived machine identifier and its place in the preferences.
#include "service/device_identifier.h"

#include <iostream>
#include <memory>

#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "core/errors.h"
#include "fake_identifier_provider.h"
#include "preference_test_support.h"
#include "service/platform_preference_locator.h"
#include "service/preference_store.h"

#ifdef _WIN32
#include <shlobj.h>
#else
#include <sys/stat.h>
#endif

namespace moltiva {
namespace {

using testing::await;
using testing::FakeIdentifierProvider;
using testing::fixedLocator;
using testing::readBytes;
using testing::writeBytes;

// Expected values computed independently: Python's hmac/hashlib, and for the first one also
// `systemd-id128 machine-id -a 8559a8776ef548569ced0f971252af1b` on a machine with that id.
TEST(DeviceIdentifier, DerivationMatchesKnownPairs)
{
    // The first two rows differ only in hyphens and letter case and share one identifier, so
    // neither counts when 32 hex digits are left. The row that is one digit short, with 31, falls
    // under the plain-bytes rule instead.
    const struct {
        QByteArray machineId;
        const char *identifier;
    } cases[] = {
        {"3d1219c7c4c5404aaa1f6d2a48adfda4", "97ffcd690a5441ccb6ac4fbe38083ed1"},
        {"3D1219C7-C4C5-404A-AA1F-6D2A48ADFDA4", "97ffcd690a5441ccb6ac4fbe38083ed1"},
        {"00000000000000000000000000000000", "d4b7e03802f2449b960174af5beb09f0"},
        {"ffffffffffffffffffffffffffffffff", "0a9cf50ba56f4519893bf1ce334c7466"},
        // Not 32 hex digits: the bytes as given, dashes included.
        {"not-a-machine-id", "5540b7cc82b841e28d0bba5225cf14b8"},
        {"3d1219c7c4c5404aaa1f6d2a48adfda", "be9f48be787249a4b232a1c568e38649"},
        {"caf\xC3\xA9", "12f439ef90294bd39c8e53b9af4cf509"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(appSpecificIdentifier(c.machineId), QString::fromLatin1(c.identifier))
            << c.machineId.constData();
    }
}

TEST(DeviceIdentifier, MachineProviderIsStableAndHidesTheMachineId)
{
    // Empty where the platform offers no machine id. The provider must then answer with no value,
    // and the checks on its form do not apply.
    const QByteArray machineId = QSysInfo::machineUniqueId();
    MachineIdentifierProvider first;
    MachineIdentifierProvider second;
    const std::optional<QString> a = await(first.deviceIdentifier());
    const std::optional<QString> b = await(second.deviceIdentifier());
    if (machineId.isEmpty()) {
        EXPECT_EQ(a, std::nullopt);
        return;
    }
    // ASSERT, not EXPECT, because the lines below dereference the value.
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a, b);
    // 12 + 1 + 3 + 1 + 15 makes 32 lowercase hex digits without hyphens. The 4 in place 13 and the
    // 8, 9, a or b in place 17 are the marks of a version 4 UUID.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}$"))
                    .match(*a)
                    .hasMatch())
        << a->toStdString();
    // The hyphens are removed first: the identifier has none, so a machine id searched for with
    // its hyphens could not be found even if it were there.
    EXPECT_FALSE(
        a->contains(QString::fromLatin1(machineId).remove(QLatin1Char('-')), Qt::CaseInsensitive));
}

// Each test gets its own temporary directory, and each store opened on the file in it plays the
// part of one run of the program.
class StoredDeviceIdentifierTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    std::filesystem::path file() const
    {
        return std::filesystem::path(dir_.path().toStdString()) / "preferences.json";
    }
    // The store reads the file during this call, so a test must write or remove the file
    // beforehand. The open is awaited, so the values are loaded when the store is handed over.
    std::unique_ptr<PreferenceStore> openedProcess() const
    {
        auto store = std::make_unique<PreferenceStore>(fixedLocator(file()));
        await(store->open());
        return store;
    }

private:
    // Outlives the stores, which are locals of the test bodies, and removes the directory when the
    // fixture is destroyed.
    QTemporaryDir dir_;
};

// Trimming applies only to what is returned: "  abc\n" goes into the file unchanged and comes back
// as "abc". No answer stores the text "Unknown mac address", while an empty answer is stored as
// empty text and still counts as stored, so the provider is not asked again.
TEST_F(StoredDeviceIdentifierTest, ProviderAnswerIsStoredOnceAndReturnedTrimmed)
{
    const struct {
        std::optional<QString> answer;
        const char *returned;
        // In a raw string the \n stays a backslash and an n, which is how JSON writes the line
        // break in the file.
        const char *file;
    } cases[] = {
        {QStringLiteral("97ffcd690a5441ccb6ac4fbe38083ed1"), "97ffcd690a5441ccb6ac4fbe38083ed1",
         R"({"moltiva.mac":"97ffcd690a5441ccb6ac4fbe38083ed1"})"},
        {std::nullopt, "Unknown mac address", R"({"moltiva.mac":"Unknown mac address"})"},
        {QString(), "", R"({"moltiva.mac":""})"},
        {QStringLiteral("  abc\n"), "abc", R"({"moltiva.mac":"  abc\n"})"},
    };
    for (const auto &c : cases) {
        // The previous case's value would otherwise be found, and this case's provider would not
        // be asked.
        std::filesystem::remove(file());
        FakeIdentifierProvider provider(c.answer);
        {
            // This store ends with the block, so the next one can know the value only from the
            // file.
            const auto prefs = openedProcess();
            EXPECT_EQ(await(storedDeviceIdentifier(prefs.get(), &provider)),
                      QString::fromUtf8(c.returned));
            EXPECT_EQ(readBytes(file()), c.file);
            EXPECT_EQ(await(storedDeviceIdentifier(prefs.get(), &provider)),
                      QString::fromUtf8(c.returned));
        }
        // A later run reads the stored value and does not ask again.
        const auto nextRun = openedProcess();
        EXPECT_EQ(await(storedDeviceIdentifier(nextRun.get(), &provider)),
                  QString::fromUtf8(c.returned));
        // Three requests, two on the first store and one on the next, but a single question to the
        // provider.
        EXPECT_EQ(provider.calls, 1) << c.returned;
        EXPECT_EQ(readBytes(file()), c.file);
    }
}

// The null provider is the proof that nothing is asked: with no stored value it makes the call
// throw, as the NoProvider test shows. Marks and spaces go from both ends only, so one between "a"
// and "b" stays, and a lone mark gives empty text.
TEST_F(StoredDeviceIdentifierTest, StoredValueIsReturnedTrimmedWithoutAskingAndFileKeepsIt)
{
    // A hand edit may leave a byte-order mark (U+FEFF) at either end of the value.
    const struct {
        // Some literals are split because a hex escape takes every hex digit that follows: "\xBF"
        // directly before "abc" would swallow the letters.
        std::string stored;
        const char *returned;
    } cases[] = {
        {"  abc\n", "abc"},
        {"\xEF\xBB\xBF"
         "abc",
         "abc"},
        {"abc\xEF\xBB\xBF", "abc"},
        {"\xEF\xBB\xBF \xE3\x80\x80"
         "abc\t\xEF\xBB\xBF\xC2\xA0",
         "abc"},
        {"a\xEF\xBB\xBF"
         "b c",
         "a\xEF\xBB\xBF"
         "b c"},
        {"\xEF\xBB\xBF", ""},
    };
    for (const auto &c : cases) {
        PreferenceMap map;
        map.set("mac", c.stored);
        const std::string bytes = encodePreferences(map);
        writeBytes(file(), bytes);
        const auto prefs = openedProcess();
        EXPECT_EQ(await(storedDeviceIdentifier(prefs.get(), nullptr)),
                  QString::fromUtf8(c.returned))
            << c.stored;
        // Neither the copy in memory nor the file takes on the trimmed form, so reading the
        // identifier changes nothing.
        EXPECT_EQ(prefs->getString("mac"), c.stored);
        EXPECT_EQ(readBytes(file()), bytes);
    }
}

// A missing provider is an error, unlike a provider without an answer, which leads to the stored
// "Unknown mac address". Neither the open nor the failed call creates a file.
TEST_F(StoredDeviceIdentifierTest, NoProviderFailsAndStoresNothing)
{
    const auto prefs = openedProcess();
    EXPECT_THROW(await(storedDeviceIdentifier(prefs.get(), nullptr)), GeneralFailure);
    EXPECT_FALSE(prefs->contains("mac"));
    EXPECT_EQ(readBytes(file()), std::nullopt);
}

// An identifier that is not text came from an edited file: it is ignored, named on the
// console, and the identifier is derived and stored again in its place.
TEST_F(StoredDeviceIdentifierTest, StoredValueOfAnotherKindIsDerivedAndStoredAgain)
{
    for (const char *stored : {"5", "null", "true", R"(["m"])", "1.5"}) {
        // The second member shows that only the identifier is replaced: it keeps its first place,
        // and "active" survives the save.
        const std::string bytes =
            std::string(R"({"moltiva.mac":)") + stored + R"(,"moltiva.active":true})";
        writeBytes(file(), bytes);
        const auto prefs = openedProcess();
        FakeIdentifierProvider provider(QStringLiteral("x"));
        // Starts after the open, so the text checked below comes from the identifier call alone.
        const testing::ConsoleCapture console;
        EXPECT_EQ(await(storedDeviceIdentifier(prefs.get(), &provider)), QStringLiteral("x"))
            << stored;
        EXPECT_EQ(provider.calls, 1) << stored;
        EXPECT_EQ(console.text(), "Exception The preference \"mac\" is not a text; it is ignored\n")
            << stored;
        EXPECT_EQ(readBytes(file()), R"({"moltiva.mac":"x","moltiva.active":true})") << stored;
    }
}

// The whole flow with the real locator and provider, its preference folder `directory`.
void checkRealFlow(const std::filesystem::path &directory)
{
    const std::filesystem::path file = directory / "preferences.json";
#ifndef _WIN32
    // The mask drops the file type and keeps the permission bits along with set-id and sticky.
    // EXPECT is used because ASSERT works only in functions returning void. If stat fails, the
    // zeroed struct yields mode 0.
    const auto modeOf = [](const std::filesystem::path &path) {
        struct stat status {};
        EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
        return status.st_mode & 07777;
    };
#endif
    PreferenceStore prefs(platformPreferenceLocator());
    await(prefs.open());
    EXPECT_TRUE(std::filesystem::is_directory(directory));
#ifndef _WIN32
    EXPECT_EQ(modeOf(directory), 0700U);
#endif
    // The open creates the folder but no file; the file appears with the first save.
    EXPECT_FALSE(std::filesystem::exists(file));

    MachineIdentifierProvider provider;
    const QString identifier = await(storedDeviceIdentifier(&prefs, &provider));
    EXPECT_EQ(identifier,
              (await(provider.deviceIdentifier())).value_or(QStringLiteral("Unknown mac address")));
    await(prefs.setInt("firstActivation", 1700000000000));
    await(prefs.setBool("active", true));
    const auto bytes = readBytes(file);
    // A failure leaves only this function, so the calling test still cleans up or restores its
    // environment.
    ASSERT_TRUE(bytes.has_value());
    // The identifier is inserted without escaping, since neither hex digits nor "Unknown mac
    // address" need any in JSON.
    EXPECT_EQ(*bytes, R"({"moltiva.mac":")" + identifier.toStdString() +
                          R"(","moltiva.firstActivation":1700000000000,"moltiva.active":true})");
    std::cerr << "preference file: " << *bytes << '\n';
#ifndef _WIN32
    EXPECT_EQ(modeOf(file), 0600U);
#endif

    // The directory is determined again for every save, so a removed one comes back.
    std::filesystem::remove_all(directory);
    EXPECT_TRUE(await(prefs.setBool("active", false)));
    EXPECT_TRUE(std::filesystem::exists(file));
#ifndef _WIN32
    EXPECT_EQ(modeOf(directory), 0700U);
#endif
}

#ifdef _WIN32
// Windows has no data home to point elsewhere: the folder is the roaming application-data
// folder \ the executable's name (the test executable carries no version information).
TEST(DeviceIdentifier, RealFlowInTheRoamingFolder)
{
    PWSTR roaming = nullptr;
    ASSERT_EQ(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &roaming), S_OK);
    const std::filesystem::path directory = std::filesystem::path(roaming) / "qt_tests";
    // The path was copied into directory above, so the shell's buffer can be released here.
    CoTaskMemFree(roaming);
    // A file left by an earlier run would break the check that the open creates none.
    std::filesystem::remove_all(directory);
    checkRealFlow(directory);
    std::filesystem::remove_all(directory);
}
#else
TEST(DeviceIdentifier, RealFlowUnderATemporaryDataHome)
{
    QTemporaryDir dataHome;
    ASSERT_TRUE(dataHome.isValid());
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    // Asked separately because qgetenv returns empty bytes both for an unset variable and for one
    // set to nothing.
    const bool wasSet = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", dataHome.path().toLocal8Bit());

    // The identifier is the user's alone: folder 0700 and file 0600 under the usual umask.
    const mode_t previousMask = ::umask(022);
    // With this umask, default modes would come out as 0755 and 0644, so 0700 and 0600 show that
    // the store narrows them itself.
    checkRealFlow(std::filesystem::path(dataHome.path().toStdString()) / "qt_tests");
    ::umask(previousMask);

    if (wasSet) {
        qputenv("XDG_DATA_HOME", previous);
    } else {
        qunsetenv("XDG_DATA_HOME");
    }
}
#endif

} // namespace
} // namespace moltiva
