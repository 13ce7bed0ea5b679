// Crash safety of the preference file: a saver killed at random moments.
#include <chrono>
#include <filesystem>
#include <iostream>
#include <random>
#include <thread>

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "preference_crash_check.h"
#include "preference_test_support.h"

namespace moltiva {
namespace {

// A process saving in a loop is killed at random moments; each time the file must hold one
// complete state, old or new, and the next process must load it.
TEST(PreferenceCrashSafety, KilledSaverLeavesACompleteFile)
{
    constexpr int kills = 30;
    constexpr int deadlineMs = 10000;
    constexpr qint64 totalBudgetMs = 90000;

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::filesystem::path file =
        std::filesystem::path(dir.path().toStdString()) / "preferences.json";
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> savesBeforeKill(1, 4);
    std::uniform_int_distribution<int> extraMicroseconds(0, 3000);
    SCOPED_TRACE("seed " + std::to_string(seed));

    QElapsedTimer budget;
    budget.start();
    std::int64_t lastN = 0;
    int done = 0;
    for (; done < kills && budget.elapsed() < totalBudgetMs; ++done) {
        QProcess saver;
        saver.start(QStringLiteral(PREFERENCE_CRASH_HELPER),
                    {QString::fromStdString(file.string())});
        ASSERT_TRUE(saver.waitForStarted(deadlineMs));
        const int wanted = savesBeforeKill(random);
        int saved = 0;
        while (saved < wanted) {
            ASSERT_TRUE(saver.waitForReadyRead(deadlineMs))
                << saver.readAllStandardError().toStdString();
            saved += static_cast<int>(saver.readAllStandardOutput().count('\n'));
        }
        // Not a wait for anything: it moves the kill to a random point of the next save.
        std::this_thread::sleep_for(std::chrono::microseconds(extraMicroseconds(random)));
        saver.kill();
        ASSERT_TRUE(saver.waitForFinished(deadlineMs));
        ASSERT_EQ(saver.exitStatus(), QProcess::CrashExit)
            << saver.readAllStandardError().toStdString();

        ASSERT_TRUE(testing::holdsCompleteCrashState(testing::readBytes(file), lastN))
            << "after kill " << done;
    }
    EXPECT_GE(done, 10) << "too few kills within the time budget";

    int strayFiles = 0;
    for (const auto &entry : std::filesystem::directory_iterator(file.parent_path())) {
        strayFiles += entry.path() != file ? 1 : 0;
    }
    std::cerr << done << " kills, last n " << lastN << ", " << strayFiles
              << " temporary files left by killed saves\n";
}

} // namespace
} // namespace moltiva
