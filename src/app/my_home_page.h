#pragma once

#include <string>

#include <QPointer>
#include <QWidget>
#include <QCoro/QCoroTask>

#include "app/clock.h"
#include "app/store_pages.h"
#include "app/warranty_service.h"

class QAction;
class QLabel;

namespace moltiva {

class StatusView;

// What the home screen needs from the rest of the program.
struct HomePageDependencies {
    WarrantyService *service = nullptr; // not owned; outlives the screen
    Clock clock;
    std::string storeBaseUrl;
    UrlLauncher openUrl;
};

// The program's only screen: the status view above the identifier footer. Every time it is
// shown it starts one status lookup and then one identifier request and shows each result as
// it arrives; until a new result arrives the previous one stays. Alt+R runs reset().
//
// The requests of a showing start once it has been painted, so nothing of theirs (preference
// file, TLS, network, JSON) delays the window's first frame.
class MyHomePage : public QWidget {
    Q_OBJECT
public:
    MyHomePage(HomePageDependencies deps, QWidget *parent = nullptr);

    // Resets the device through the service, then confirms with a dialog over the screen.
    // The status view is left as it is.
    QCoro::Task<void> reset();

Q_SIGNALS:
    // A showing has been painted; its requests start right after this.
    void shownOnScreen();

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void startRequests();
    static QCoro::Task<void> showDaysRemaining(QPointer<MyHomePage> page);
    static QCoro::Task<void> showMacAddress(QPointer<MyHomePage> page);
    static QCoro::Task<void> resetAndConfirm(QPointer<MyHomePage> page);

    HomePageDependencies deps_;
    StatusView *statusView_;
    QLabel *footer_;
    QAction *resetIntent_;
    bool requestsAwaitPaint_ = false;
};

} // namespace moltiva
