// One simulated run of the program against a loopback store: its preference store,
// identifier provider and the screen's state with its status service.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "await_task.h"
#include "fake_identifier_provider.h"
#include "loopback_server.h"
#include "preference_test_support.h"
#include "service/my_home_page_state.h"
#include "service/preference_store.h"
#include "transfer/transfers.h"

namespace moltiva::testing {

// 2026-01-01T00:00:00Z plus a few microseconds, so the default record's rounding shows.
inline const auto fixedNow =
    std::chrono::system_clock::time_point(std::chrono::microseconds(1'767'225'600'000'123));

// The console text's lines, without their line ends.
inline std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        out.push_back(text.substr(start, end - start));
    }
    return out;
}

// Each startRun is one run of the program: a new preference store on the same file, a new
// identifier provider and a new screen state.
class StatusServiceTest : public ::testing::Test {
protected:
    std::filesystem::path prefsFile() const
    {
        return std::filesystem::path(dir_.path().toStdString()) / "app" / "preferences.json";
    }

    void startRun(const QString &baseUrl, const QString &identifier = QStringLiteral("dev-1"))
    {
        state_.reset();
        store_ = std::make_unique<PreferenceStore>(FileStates::locator(prefsFile(), fileStates_));
        provider_ = std::make_unique<FakeIdentifierProvider>(identifier);
        HomePageDependencies deps;
        deps.preferences = store_.get();
        deps.transfers = &transfers_;
        deps.identifierProvider = provider_.get();
        deps.http.extraCaPem = loopback::LoopbackServer::caCertificate().toPem();
        // A silent store's case stays short, and a handshake on a loaded machine (two copies of
        // the suites beside a CPU-bound process) still fits: 300 ms did not, once in 30 runs.
        deps.http.inactivityTimeout = std::chrono::milliseconds(2000);
        deps.clock = [] { return fixedNow; };
        deps.storeBaseUrl = baseUrl.toStdString();
        state_ = std::make_unique<MyHomePageState>(std::move(deps));
    }

    // Waits for every save asked for so far: saves run in order, so one more save that
    // changes nothing finishes last.
    std::string fileAfterSaves()
    {
        const auto stored = store_->getString("mac");
        EXPECT_TRUE(awaitTask(store_->setString("mac", stored.value_or(""))).value);
        std::ifstream in(prefsFile(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    QTemporaryDir dir_;
    // Every state the runs' saves left in the file, in order.
    const std::shared_ptr<FileStates> fileStates_ = std::make_shared<FileStates>();
    Transfers transfers_;
    std::unique_ptr<PreferenceStore> store_;
    std::unique_ptr<FakeIdentifierProvider> provider_;
    std::unique_ptr<MyHomePageState> state_;
};

} // namespace moltiva::testing
