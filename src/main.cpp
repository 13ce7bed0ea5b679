#include <QApplication>
#include <QDesktopServices>
#include <QSslCertificate>

#include "app/build_config.h"
#include "app/device_identifier.h"
#include "app/my_app.h"
#include "app/my_home_page_state.h"
#include "app/preference_locator.h"
#include "app/preference_store.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    moltiva::MyApp::applyTheme(app);

    // One preference copy for the whole process, and the screen's state holding it.
    moltiva::PreferenceStore preferences(moltiva::platformPreferenceLocator());
    moltiva::MachineIdentifierProvider identifierProvider;
    moltiva::MyHomePageState state({
        .preferences = &preferences,
        .identifierProvider = &identifierProvider,
        .http = {.extraCaCertificates = QSslCertificate::fromData(
                     QByteArray(moltiva::build::storeCaCertPem), QSsl::Pem)},
        .clock = moltiva::systemClock(),
        .storeBaseUrl = moltiva::build::storeBaseUrl,
    });

    moltiva::MyApp window({
        .service = &state,
        .clock = moltiva::systemClock(),
        .storeBaseUrl = moltiva::build::storeBaseUrl,
        .openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); },
    });
    moltiva::MyApp::fixDesktopWindow(window);
    window.show();
    return QApplication::exec();
}
