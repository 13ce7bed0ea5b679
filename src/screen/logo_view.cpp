// The seller's logo: its size from the file, the file each paint draws, and its role (an image).
#include "screen/logo_view.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>

#include "screen/png_file.h"

namespace moltiva {
namespace {

const char *const plainFile = ":/assets/logo_moltiva.png";
const char *const denseFile = ":/assets/logo_moltiva@2x.png";

// An image to assistive technology, not a panel.
QAccessibleInterface *logoAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String(LogoView::staticMetaObject.className())) {
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Graphic);
    }
    return nullptr;
}

} // namespace

// The size comes from the file's header; nothing is decoded until the first paint.
LogoView::LogoView(QWidget *parent)
    : QWidget(parent), size_(pngSize(QString::fromLatin1(plainFile)))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QAccessible::installFactory(&logoAccessible);
    setAccessibleName(QStringLiteral("Moltiva"));
}

QSize LogoView::sizeHint() const
{
    return size_;
}

const QPixmap &LogoView::logoFor(qreal devicePixelRatio)
{
    const bool dense = devicePixelRatio > 1.0;
    QPixmap &logo = dense ? dense_ : plain_;
    if (logo.isNull()) {
        logo = QPixmap::fromImage(pngImage(QString::fromLatin1(dense ? denseFile : plainFile)));
    }
    return logo;
}

void LogoView::paintEvent(QPaintEvent * /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(rect(), logoFor(devicePixelRatioF()));
}

} // namespace moltiva
