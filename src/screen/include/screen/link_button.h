// A text button that opens a web page, known to assistive technology as a link.
#pragma once

#include <QPushButton>

namespace moltiva {

// A push button that screen readers announce as a link (AT-SPI "link", UI Automation
// Hyperlink) with a press action, since what it does is open a page in the browser.
class LinkButton : public QPushButton {
    Q_OBJECT
public:
    explicit LinkButton(const QString &text, QWidget *parent = nullptr);
};

} // namespace moltiva
