// The status view: the progress indicator, then each message's logo, text and buttons.
#include "screen/status_view.h"

#include <utility>

#include <QColor>
#include <QCoreApplication>
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "screen/circular_progress_indicator.h"
#include "screen/colours.h"
#include "screen/link_button.h"
#include "screen/logo_view.h"

namespace moltiva {
namespace {

constexpr int messagePixelSize = 30;
constexpr int textButtonPixelSize = 16;

QFont pixelFont(const QFont &base, int pixelSize)
{
    QFont font = base;
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace

StatusView::StatusView(QWidget *parent)
    : QWidget(parent), layout_(new QVBoxLayout(this)), content_(new CircularProgressIndicator)
{
    layout_->setContentsMargins(40, 24, 40, 8);
    layout_->addWidget(content_, 0, Qt::AlignCenter);
}

void StatusView::showRecord(const ActivationData &record, std::chrono::system_clock::time_point now)
{
    StatusMessage message = statusMessageFor(record, now);
    if (shown_ == message) {
        return;
    }
    // Screen readers speak the object that takes the focus, so the new text takes it when the
    // old content held it or nothing did yet (the start): the message is heard as it appears.
    // Focus the user put elsewhere stays there.
    QWidget *const focused = window()->focusWidget();
    const bool takeFocus =
        focused == nullptr || focused == content_ || content_->isAncestorOf(focused);
    QWidget *const old = content_;
    // Full width (no alignment), so the text wraps at the view's margins.
    content_ = buildMessage(message);
    layout_->addWidget(content_);
    // A widget added to a shown parent would otherwise appear only from the event loop.
    content_->show();
    if (takeFocus) {
        content_->findChild<QLabel *>(QStringLiteral("statusText"))->setFocus(Qt::OtherFocusReason);
    }
    delete old;
    // The new widgets' polish requests and the layouts they change are handled now, not after
    // the next paint: a button's polish request changes its size hint, and the message would
    // otherwise be drawn twice, the second time where the layout settles.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::PolishRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    shown_ = std::move(message);
}

QWidget *StatusView::buildMessage(const StatusMessage &message)
{
    auto *column = new QWidget;
    column->setObjectName(QStringLiteral("statusMessage"));
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch();
    layout->addWidget(new LogoView, 0, Qt::AlignHCenter);
    layout->addSpacing(24);

    auto *text = new QLabel(message.text);
    text->setObjectName(QStringLiteral("statusText"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignHCenter);
    // A Tab stop of its own, so keyboard and screen reader users can come back to it.
    text->setFocusPolicy(Qt::TabFocus);
    // A focus stop of its own (see showRecord): focus draws the buttons' ring.
    text->setStyleSheet(colours::messageTextStyle());
    QFont font = pixelFont(text->font(), messagePixelSize);
    if (message.kind == StatusKind::registration) {
        font.setFamilies({QStringLiteral("Calibri")});
    }
    text->setFont(font);
    QPalette palette = text->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(colours::text));
    text->setPalette(palette);
    layout->addWidget(text);

    bool first = true;
    for (const MessageButton &button : buttonsFor(message.kind)) {
        layout->addSpacing(std::exchange(first, false) ? 32 : 12);
        addButton(layout, button);
    }
    layout->addStretch();
    return column;
}

void StatusView::addButton(QVBoxLayout *column, const MessageButton &shown)
{
    const QString &label = shown.label;
    const StorePage page = shown.page;
    const bool filled = shown.look == ButtonLook::filled;
    // The text button opens a page and nothing else: a link to assistive technology.
    QPushButton *const button = filled ? new QPushButton(label) : new LinkButton(label);
    button->setObjectName(label);
    button->setAccessibleName(label);
    button->setStyleSheet(colours::buttonStyle(shown.look));
    QFont font = pixelFont(button->font(), filled ? messagePixelSize : textButtonPixelSize);
    if (!filled) {
        font.setWeight(QFont::Medium);
    }
    button->setFont(font);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::StrongFocus);
    // Outside a dialog a push button ignores Enter unless it is auto-default.
    button->setAutoDefault(true);
    connect(button, &QPushButton::clicked, this, [this, page] { Q_EMIT storePageRequested(page); });
    column->addWidget(button, 0, Qt::AlignHCenter);
}

} // namespace moltiva
