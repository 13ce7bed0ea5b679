// The spinning progress arc: its size, its animation, its drawing and what it is to assistive
// technology.
#include "screen/circular_progress_indicator.h"

#include <cmath>
#include <numbers>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <QPen>
#include <QVariantAnimation>

namespace moltiva {
namespace {

constexpr int diameter = 36;
constexpr double strokeWidth = 4.0;
constexpr int cycleMs = 1400;

// A progress bar whose amount is unknown: busy for as long as it exists, since it exists only
// while the lookup runs.
class IndicatorAccessible final : public QAccessibleWidget {
public:
    explicit IndicatorAccessible(QWidget *indicator)
        : QAccessibleWidget(indicator, QAccessible::ProgressBar)
    {
    }

    [[nodiscard]] QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.busy = true;
        return state;
    }
};

QAccessibleInterface *indicatorAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String(CircularProgressIndicator::staticMetaObject.className())) {
        return new IndicatorAccessible(static_cast<QWidget *>(object));
    }
    return nullptr;
}

} // namespace

CircularProgressIndicator::CircularProgressIndicator(QWidget *parent)
    : QWidget(parent), animation_(new QVariantAnimation(this))
{
    // Adding the same factory again changes nothing.
    QAccessible::installFactory(&indicatorAccessible);
    setAccessibleName(QStringLiteral("Verifica della garanzia in corso"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    animation_->setDuration(cycleMs);
    animation_->setLoopCount(-1);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        phase_ = value.toDouble();
        update();
    });
}

bool CircularProgressIndicator::isAnimating() const
{
    return animation_->state() == QAbstractAnimation::Running;
}

QSize CircularProgressIndicator::sizeHint() const
{
    return {diameter, diameter};
}

void CircularProgressIndicator::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    animation_->start();
}

void CircularProgressIndicator::hideEvent(QHideEvent *event)
{
    animation_->stop();
    QWidget::hideEvent(event);
}

void CircularProgressIndicator::paintEvent(QPaintEvent * /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette().color(QPalette::Highlight), strokeWidth);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);

    // The arc grows and shrinks once per cycle while the whole turns twice.
    const double grow = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * phase_);
    const double spanDegrees = 30.0 + 240.0 * grow;
    const double startDegrees = 90.0 - 720.0 * phase_;
    const double inset = strokeWidth / 2.0;
    const QRectF arc = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // QPainter angles are in sixteenths of a degree.
    painter.drawArc(arc, static_cast<int>(startDegrees * 16.0),
                    static_cast<int>(-spanDegrees * 16.0));
}

} // namespace moltiva
