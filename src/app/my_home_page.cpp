/*
 * Shows the status view above the identifier footer and fills both from the service after a
 * showing. A show event sets a flag, the next paint clears it and queues the requests, and each
 * answer goes to its own widget. Alt+R takes a separate path that resets the device and then opens
 * a confirmation. The coroutines hold the page through a QPointer, so an answer arriving after the
 * page is destroyed is dropped.
 */
#include "app/my_home_page.h"

#include <utility>

#include <QAction>
#include <QFont>
#include <QKeySequence>
#include <QLabel>
#include <QShowEvent>
#include <QVBoxLayout>

#include "app/detached.h"
#include "app/reset_dialog.h"
#include "app/status_view.h"

namespace moltiva {
namespace {

constexpr int footerPixelSize = 14;

} // namespace

MyHomePage::MyHomePage(HomePageDependencies deps, QWidget *parent)
    : QWidget(parent), deps_(std::move(deps)), statusView_(new StatusView(this)),
      footer_(new QLabel(this)), resetIntent_(new QAction(this))
{
    setAutoFillBackground(true);

    footer_->setObjectName(QStringLiteral("identifierFooter"));
    footer_->setTextFormat(Qt::PlainText);
    footer_->setAlignment(Qt::AlignRight);
    footer_->setTextInteractionFlags(Qt::NoTextInteraction);
    QFont footerFont = footer_->font();
    footerFont.setPixelSize(footerPixelSize);
    footer_->setFont(footerFont);
    QPalette footerPalette = footer_->palette();
    footerPalette.setColor(QPalette::WindowText, Qt::white);
    footer_->setPalette(footerPalette);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->setSpacing(0);
    // Stretch 1 against 0 gives the status view all the spare height, while the footer keeps its
    // own.
    layout->addWidget(statusView_, 1);
    layout->addWidget(footer_, 0, Qt::AlignHCenter | Qt::AlignBottom);

    connect(statusView_, &StatusView::storePageRequested, this, [this](StorePage page) {
        runDetached(openStorePage(page, deps_.service, deps_.storeBaseUrl, deps_.openUrl));
    });

    // ResetIntent: Alt+R while the focus is on the screen or one of its buttons.
    resetIntent_->setObjectName(QStringLiteral("ResetIntent"));
    resetIntent_->setShortcut(QKeySequence(Qt::ALT | Qt::Key_R));
    resetIntent_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(resetIntent_, &QAction::triggered, this, [this] { runDetached(reset()); });
    addAction(resetIntent_);

    // The screen holds the keyboard focus from the start, so Alt+R works without a click.
    setFocusPolicy(Qt::StrongFocus);
    setFocus(Qt::OtherFocusReason);
}

QCoro::Task<void> MyHomePage::reset()
{
    return resetAndConfirm(QPointer<MyHomePage>(this));
}

void MyHomePage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system (e.g. a restored window) and do
    // not show the screen anew.
    if (event->spontaneous()) {
        return;
    }
    // Two showings before a paint still start one round of requests.
    requestsAwaitPaint_ = true;
}

void MyHomePage::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    // Clearing the flag as it is read keeps later repaints, such as those the answers cause, from
    // starting the requests again.
    if (std::exchange(requestsAwaitPaint_, false)) {
        // Queued, so the frame is handed to the window system first.
        QMetaObject::invokeMethod(this, &MyHomePage::startRequests, Qt::QueuedConnection);
    }
}

void MyHomePage::startRequests()
{
    Q_EMIT shownOnScreen();
    // Neither task awaits the other, so the footer may fill before the status does.
    runDetached(showDaysRemaining(QPointer<MyHomePage>(this)));
    runDetached(showMacAddress(QPointer<MyHomePage>(this)));
}

QCoro::Task<void> MyHomePage::showDaysRemaining(QPointer<MyHomePage> page)
{
    const ActivationData record = co_await page->deps_.service->getDaysRemaining();
    if (page) {
        // The clock is read after the lookup has answered, so the record is shown against that
        // moment, not the start of the request.
        page->statusView_->showRecord(record, page->deps_.clock());
    }
}

QCoro::Task<void> MyHomePage::showMacAddress(QPointer<MyHomePage> page)
{
    const QString identifier = co_await page->deps_.service->getMacAddress();
    if (page) {
        page->footer_->setText(identifier);
    }
}

QCoro::Task<void> MyHomePage::resetAndConfirm(QPointer<MyHomePage> page)
{
    // If the reset throws, the coroutine ends here and no confirmation opens.
    co_await page->deps_.service->resetDevice();
    if (page) {
        openResetConfirmation(page);
    }
}

} // namespace moltiva
