// The store the benchmarked program talks to: HTTPS on a fixed port of 127.0.0.1 (or of the
// address given, inside the link mode's namespace), answering every status request at once with
// an active record. Runs until killed.
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>

#include <QCoreApplication>
#include <QHostAddress>

#include "loopback_server.h"

namespace {

std::int64_t millisecondsFromNow(std::chrono::hours offset)
{
    const auto at = std::chrono::system_clock::now() + offset;
    return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

QByteArray activeRecordJson()
{
    const std::string json =
        "{\"firstActivation\":" +
        std::to_string(millisecondsFromNow(std::chrono::hours(-24 * 10))) +
        ",\"active\":1,\"expired\":false,\"brand\":\"Acme\",\"serial\":\"X1\"," +
        "\"expiration\":" + std::to_string(millisecondsFromNow(std::chrono::hours(24 * 365))) + "}";
    return QByteArray::fromStdString(json);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2 && argc != 3) {
        std::cerr << "usage: bench_store PORT [ADDRESS]\n";
        return 2;
    }
    const auto port = static_cast<quint16>(std::strtoul(argv[1], nullptr, 10));
    const QHostAddress address(argc == 3 ? QString::fromLocal8Bit(argv[2])
                                         : QStringLiteral("127.0.0.1"));
    const QByteArray body = activeRecordJson();
    try {
        moltiva::loopback::LoopbackServer server(
            [body](const moltiva::loopback::Request &) {
                return moltiva::loopback::Reply::ok(body, "application/json; charset=utf-8");
            },
            moltiva::loopback::LoopbackServer::Transport::Https, port, address);
        std::cout << "listening on " << server.baseUrl().toStdString() << std::endl;
        return QCoreApplication::exec();
    } catch (const std::runtime_error &e) {
        std::cerr << "bench_store: " << e.what() << '\n';
        return 1;
    }
}
