// Saves preferences in an endless loop until it is killed; prints one line per completed
// save. Each state is self-checking: "n" is the payload's number or one less.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include <QCoreApplication>
#include <QCoro/QCoroTask>

#include "preference_crash_payload.h"
#include "service/detached.h"
#include "service/preference_store.h"

namespace {

QCoro::Task<void> saveForever(moltiva::PreferenceStore *store)
{
    try {
        co_await store->open();
    } catch (const std::exception &e) {
        std::cerr << "open failed: " << e.what() << std::endl;
        QCoreApplication::exit(1);
        co_return;
    }
    for (std::int64_t n = store->getInt("n").value_or(0) + 1;; ++n) {
        co_await store->setString("payload", moltiva::testing::crashPayload(n));
        std::cout << "saved" << std::endl;
        co_await store->setInt("n", n);
        std::cout << "saved" << std::endl;
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::cerr << "usage: preference_crash_helper <preference file>\n";
        return 2;
    }
    const std::filesystem::path file = argv[1];
    moltiva::PreferenceStore store(
        [file]() -> std::optional<std::filesystem::path> { return file; });
    moltiva::runDetached(saveForever(&store));
    return QCoreApplication::exec();
}
