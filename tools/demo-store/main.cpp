// The demo store: a stand-in for the seller's web store on this computer, for trying the
// program without the real one. Listens on 127.0.0.1 only.
//
//   demo-store --records FILE [--port N] [--http]   serve (HTTPS with the test certificate)
//   demo-store --records FILE --expire ID           mark ID's registration window as over
#include <exception>
#include <iostream>

#include <QCommandLineParser>
#include <QCoreApplication>

#include "demo_server.h"
#include "demo_store.h"

namespace {

void logLine(const std::string &text)
{
    std::cout << "demo-store: " << text << std::endl;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A local stand-in for the seller's store: the status service and its pages."));
    parser.addHelpOption();
    const QCommandLineOption recordsOption(QStringLiteral("records"),
                                           QStringLiteral("The store's records file (JSON)."),
                                           QStringLiteral("file"));
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port on 127.0.0.1 (default 8443)."),
                                        QStringLiteral("port"), QStringLiteral("8443"));
    const QCommandLineOption httpOption(
        QStringLiteral("http"), QStringLiteral("Plain HTTP instead of HTTPS with the test CA."));
    const QCommandLineOption expireOption(
        QStringLiteral("expire"),
        QStringLiteral("Mark the device's registration window as over, then exit."),
        QStringLiteral("id"));
    parser.addOptions({recordsOption, portOption, httpOption, expireOption});
    parser.process(app);

    if (!parser.isSet(recordsOption)) {
        std::cerr << "demo-store: --records FILE is required\n";
        return 2;
    }
    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!portOk || port == 0 || port > 65535) {
        std::cerr << "demo-store: --port needs a number from 1 to 65535\n";
        return 2;
    }

    const std::string recordsPath = parser.value(recordsOption).toStdString();
    const moltiva::demo::DemoStore store(moltiva::demo::DeviceRecordFile(recordsPath),
                                         moltiva::demo::systemMillisecondClock());
    try {
        if (parser.isSet(expireOption)) {
            const std::string identifier = parser.value(expireOption).toStdString();
            store.expire(identifier);
            logLine("the registration window of " + identifier + " is over");
            return 0;
        }
        // Fail at start, not at the first request, when the file cannot be used.
        static_cast<void>(moltiva::demo::DeviceRecordFile(recordsPath).load());

        const auto transport = parser.isSet(httpOption)
                                   ? moltiva::demo::DemoServer::Transport::Http
                                   : moltiva::demo::DemoServer::Transport::Https;
        const moltiva::demo::DemoServer server(store, transport, static_cast<quint16>(port),
                                               logLine);
        logLine("listening on " + server.baseUrl().toStdString() + ", records in " + recordsPath);
        return QCoreApplication::exec();
    } catch (const std::exception &e) {
        std::cerr << "demo-store: " << e.what() << '\n';
        return 1;
    }
}
