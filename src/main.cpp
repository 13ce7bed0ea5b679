#include <QApplication>
#include <QDesktopServices>

#include "app/build_config.h"
#include "app/my_app.h"
#include "core/errors.h"

namespace {

// Stands in until the real warranty service is wired: every request fails, so the screen
// keeps its progress indicator and an empty footer.
class UnavailableWarrantyService : public moltiva::WarrantyService {
public:
    QCoro::Task<moltiva::ActivationData> getDaysRemaining() override
    {
        unavailable();
        co_return moltiva::ActivationData(0, false, false);
    }
    QCoro::Task<QString> getMacAddress() override
    {
        unavailable();
        co_return QString();
    }
    QCoro::Task<void> resetDevice() override
    {
        unavailable();
        co_return;
    }

private:
    [[noreturn]] static void unavailable()
    {
        throw moltiva::GeneralFailure("The warranty service is not available");
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    moltiva::MyApp::applyTheme(app);

    UnavailableWarrantyService service;
    moltiva::MyApp window(
        {.service = &service,
         .clock = moltiva::systemClock(),
         .storeBaseUrl = moltiva::build::storeBaseUrl,
         .openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); }});
    moltiva::MyApp::fixDesktopWindow(window);
    window.show();
    return QApplication::exec();
}
