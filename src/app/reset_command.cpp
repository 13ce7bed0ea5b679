// The reset command: its key, its request to the store and its confirmation.
#include "app/reset_command.h"

#include <stdexcept>
#include <string_view>

#include <QAction>
#include <QKeySequence>

#include "app/console_log.h"
#include "app/detached.h"
#include "app/preference_store.h"
#include "app/reset_dialog.h"
#include "core/store_urls.h"

namespace moltiva {

void addResetIntent(QWidget *screen, WarrantyService *service)
{
    auto *intent = new QAction(screen);
    intent->setObjectName(QStringLiteral("ResetIntent"));
    intent->setShortcut(QKeySequence(Qt::ALT | Qt::Key_R));
    // The screen fills its window: a window-wide shortcut needs no widget of the screen to
    // hold the focus, so the screen is no invisible focus stop.
    intent->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(intent, &QAction::triggered, screen, [screen, service] {
        runDetached(resetAndConfirm(QPointer<QWidget>(screen), service));
    });
    screen->addAction(intent);
}

QCoro::Task<void> resetAndConfirm(QPointer<QWidget> screen, WarrantyService *service)
{
    co_await service->resetDevice();
    if (screen) {
        openResetConfirmation(screen);
    }
}

QCoro::Task<void> requestDeviceReset(StatusServiceAccess store)
{
    consoleLine(std::string_view("PRESSED"));
    if (store.prefs == nullptr) {
        throw std::logic_error("reset: the preferences were never opened");
    }
    // The copy is empty at once; the save runs on its own.
    runDetached(store.prefs->clear());
    const QString identifier = co_await store.identifierSource->getMacAddress();
    co_await requestStatusService(store.http,
                                  statusResetUrl(store.storeBaseUrl, identifier.toStdString()));
}

} // namespace moltiva
