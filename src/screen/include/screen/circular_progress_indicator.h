// The progress indicator the status view shows until a record arrives.
#pragma once

#include <QWidget>

class QVariantAnimation;

namespace moltiva {

// A spinning arc in the theme's primary colour. It animates only while it is visible, so a
// screen that no longer shows it runs no timer.
class CircularProgressIndicator : public QWidget {
    Q_OBJECT
public:
    explicit CircularProgressIndicator(QWidget *parent = nullptr);

    [[nodiscard]] bool isAnimating() const;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QVariantAnimation *animation_;
    double phase_ = 0.0;
};

} // namespace moltiva
