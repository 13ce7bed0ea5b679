// The home screen: its layout, the requests of each showing, the first paint and Alt+R.
#include "screen/my_home_page.h"

#include <utility>

#include <QAction>
#include <QApplication>
#include <QFont>
#include <QKeySequence>
#include <QLabel>
#include <QShowEvent>
#include <QVBoxLayout>

#include "screen/colours.h"
#include "screen/reset_dialog.h"
#include "screen/status_view.h"
#include "screen/window_icon.h"
#include "service/detached.h"

namespace moltiva {
namespace {

constexpr int footerPixelSize = 14;

} // namespace

MyHomePage::MyHomePage(WarrantyService *service, HomePageDependencies deps, QWidget *parent)
    : QWidget(parent), service_(service), deps_(std::move(deps)), statusView_(new StatusView(this)),
      footer_(new QLabel(this))
{
    setAutoFillBackground(true);

    footer_->setObjectName(QStringLiteral("identifierFooter"));
    footer_->setTextFormat(Qt::PlainText);
    footer_->setAlignment(Qt::AlignRight);
    footer_->setTextInteractionFlags(Qt::NoTextInteraction);
    // The visible text is the bare identifier; assistive technology also says what it is.
    footer_->setAccessibleDescription(QStringLiteral("Identificativo del dispositivo"));
    QFont footerFont = footer_->font();
    footerFont.setPixelSize(footerPixelSize);
    footer_->setFont(footerFont);
    QPalette footerPalette = footer_->palette();
    footerPalette.setColor(QPalette::WindowText, QColor::fromRgba(colours::text));
    footer_->setPalette(footerPalette);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->setSpacing(0);
    layout->addWidget(statusView_, 1);
    layout->addWidget(footer_, 0, Qt::AlignHCenter | Qt::AlignBottom);

    connect(statusView_, &StatusView::storePageRequested, this, [this](StorePage page) {
        runDetached(openStorePage(page, service_, deps_.storeBaseUrl, deps_.openUrl));
    });

    addResetIntent();
    service_->prepareLookup();
    service_->initState();
    startRequests();
}

// Alt+R works from the start, whichever widget of the window has the focus, or none.
void MyHomePage::addResetIntent()
{
    auto *intent = new QAction(this);
    intent->setObjectName(QStringLiteral("ResetIntent"));
    intent->setShortcut(QKeySequence(Qt::ALT | Qt::Key_R));
    // The screen fills its window: a window-wide shortcut needs no widget of the screen to
    // hold the focus, so the screen is no invisible focus stop.
    intent->setShortcutContext(Qt::WindowShortcut);
    connect(intent, &QAction::triggered, this, [this] { runDetached(reset()); });
    addAction(intent);
}

QCoro::Task<void> MyHomePage::reset()
{
    return resetAndConfirm(QPointer<MyHomePage>(this));
}

QCoro::Task<void> MyHomePage::resetAndConfirm(QPointer<MyHomePage> page)
{
    co_await page->service_->resetDevice();
    if (page) {
        openResetConfirmation(page);
    }
}

void MyHomePage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system (e.g. a restored window) and do
    // not show the screen anew; the first showing started its requests with the screen.
    if (event->spontaneous() || !std::exchange(firstShowSeen_, true)) {
        return;
    }
    requestsAwaitPaint_ = true;
}

void MyHomePage::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    if (!std::exchange(firstPaintDone_, true)) {
        // Decoding the icon and handing it to the window system takes milliseconds: queued,
        // so the first frame is handed to the window system first.
        QMetaObject::invokeMethod(qApp, &applyWindowIcon, Qt::QueuedConnection);
    }
    if (std::exchange(requestsAwaitPaint_, false)) {
        // Queued, so the frame is handed to the window system first.
        QMetaObject::invokeMethod(this, &MyHomePage::startRequests, Qt::QueuedConnection);
    }
}

void MyHomePage::startRequests()
{
    runDetached(showDaysRemaining(QPointer<MyHomePage>(this)));
    runDetached(showMacAddress(QPointer<MyHomePage>(this)));
}

QCoro::Task<void> MyHomePage::showDaysRemaining(QPointer<MyHomePage> page)
{
    const ActivationData record = co_await page->service_->getDaysRemaining();
    if (page) {
        page->statusView_->showRecord(record, page->deps_.clock());
    }
}

QCoro::Task<void> MyHomePage::showMacAddress(QPointer<MyHomePage> page)
{
    const QString identifier = co_await page->service_->getMacAddress();
    if (page) {
        page->footer_->setText(identifier);
    }
}

} // namespace moltiva
