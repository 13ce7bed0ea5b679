// The home screen: the status view above the identifier footer, and what a showing starts.
#pragma once

#include <QPointer>
#include <QWidget>
#include <QCoro/QCoroTask>

#include "service/home_page_dependencies.h"
#include "service/warranty_service.h"

class QLabel;

namespace moltiva {

class StatusView;

// The program's only screen: the status view above the identifier footer. Every time it is
// shown it starts one status lookup and then one identifier request and shows each result as
// it arrives; until a new result arrives the previous one stays. Alt+R (the action
// "ResetIntent") runs reset() on its own, once for each press.
//
// When built, the screen has the service prepare the lookup (prepareLookup: the connection to
// the store, off the UI thread, unless the program has already started it) and starts its first
// showing's requests at once, after having the service open the preferences (initState): the
// preference read, the identifier and the reply's decoding all run on workers, so they overlap
// the window's creation, and a record that has arrived by the first paint is in the first
// frame. The window icon is applied after that frame. A later showing starts its requests once
// it has been painted. Of its dependencies it uses the clock, the store's address and the URL
// launcher.
class MyHomePage : public QWidget {
    Q_OBJECT
public:
    // `service` is not owned and outlives the screen.
    MyHomePage(WarrantyService *service, HomePageDependencies deps, QWidget *parent = nullptr);

    // Resets the device through the service, then, if the screen is still there, confirms with
    // the "RESETTED" dialog over it (reset_dialog.h). The status view is left as it is; a failed
    // reset opens no dialog.
    QCoro::Task<void> reset();

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void addResetIntent();
    void startRequests();
    static QCoro::Task<void> resetAndConfirm(QPointer<MyHomePage> page);
    static QCoro::Task<void> showDaysRemaining(QPointer<MyHomePage> page);
    static QCoro::Task<void> showMacAddress(QPointer<MyHomePage> page);

    WarrantyService *service_;
    HomePageDependencies deps_;
    StatusView *statusView_;
    QLabel *footer_;
    // The first showing's requests start with the screen; later showings' after their paint.
    bool firstShowSeen_ = false;
    bool firstPaintDone_ = false;
    bool requestsAwaitPaint_ = false;
};

} // namespace moltiva
