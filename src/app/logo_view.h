#pragma once

#include <QIcon>
#include <QWidget>

namespace moltiva {

// The seller's logo at its natural size. Drawn through QIcon holding both the plain and the
// @2x file, so a high-density screen gets the sharp image instead of an enlarged one.
class LogoView : public QWidget {
    Q_OBJECT
public:
    explicit LogoView(QWidget *parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QIcon logo_;
    QSize size_;
};

} // namespace moltiva
