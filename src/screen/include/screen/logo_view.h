// The widget that draws the seller's logo.
#pragma once

#include <QPixmap>
#include <QWidget>

namespace moltiva {

// The seller's logo at its natural size. On a high-density screen the @2x file is drawn, so
// the logo stays sharp instead of being enlarged; the choice is made at each paint, since the
// window may move to such a screen later.
class LogoView : public QWidget {
    Q_OBJECT
public:
    explicit LogoView(QWidget *parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Decoding a file takes longer than everything else in a status message, so only the one
    // a paint needs is read, once.
    const QPixmap &logoFor(qreal devicePixelRatio);

    QSize size_;
    QPixmap plain_;
    QPixmap dense_;
};

} // namespace moltiva
