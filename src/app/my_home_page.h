// The home screen: the status view above the identifier footer, and what a showing starts.
#pragma once

#include <functional>
#include <vector>

#include <QPointer>
#include <QWidget>
#include <QCoro/QCoroTask>

#include "app/home_page_dependencies.h"
#include "app/warranty_service.h"

class QLabel;

namespace moltiva {

class StatusView;

// The program's only screen: the status view above the identifier footer. Every time it is
// shown it starts one status lookup and then one identifier request and shows each result as
// it arrives; until a new result arrives the previous one stays. Alt+R runs reset()
// (reset_command.h).
//
// The requests start as the screen is shown, before its first paint, so that the lookup's
// connection overlaps the window's creation (their work runs off the UI thread); the very
// first showing has the service open the preferences (initState) before them. A result is
// shown only once its showing has been painted, so the progress indicator is always on screen
// first; the window icon is queued behind the first paint. Of its dependencies it uses the
// clock, the store's address and the URL launcher.
class MyHomePage : public QWidget {
    Q_OBJECT
public:
    // `service` is not owned and outlives the screen.
    MyHomePage(WarrantyService *service, HomePageDependencies deps, QWidget *parent = nullptr);

    // Resets the device through the service, then confirms with a dialog over the screen.
    // The status view is left as it is.
    QCoro::Task<void> reset();

    // True from a showing until its first paint has been handed to the window system: results
    // arriving meanwhile wait for it.
    [[nodiscard]] bool holdsResults() const { return resultsAwaitPaint_; }

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void startRequests();
    // Runs `show` now, or once the showing has been painted.
    void whenPainted(std::function<void()> show);
    void showHeldResults();
    static QCoro::Task<void> showDaysRemaining(QPointer<MyHomePage> page);
    static QCoro::Task<void> showMacAddress(QPointer<MyHomePage> page);

    WarrantyService *service_;
    HomePageDependencies deps_;
    StatusView *statusView_;
    QLabel *footer_;
    bool resultsAwaitPaint_ = false;
    bool firstShowingStarted_ = false;
    bool firstPaintDone_ = false;
    std::vector<std::function<void()>> heldResults_;
};

} // namespace moltiva
