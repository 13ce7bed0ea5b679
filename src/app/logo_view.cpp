#include "app/logo_view.h"

#include <QPainter>

namespace moltiva {

LogoView::LogoView(QWidget *parent)
    : QWidget(parent), size_(QImage(QStringLiteral(":/assets/logo_moltiva.png")).size())
{
    // Both files are added by hand: QIcon looks for the @2x file only when the application
    // starts on a high-density screen, and the window may move to one later.
    logo_.addFile(QStringLiteral(":/assets/logo_moltiva.png"));
    logo_.addFile(QStringLiteral(":/assets/logo_moltiva@2x.png"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Moltiva"));
}

QSize LogoView::sizeHint() const
{
    return size_;
}

void LogoView::paintEvent(QPaintEvent * /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    logo_.paint(&painter, rect());
}

} // namespace moltiva
