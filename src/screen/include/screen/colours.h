// The screen's colours, and the style sheets that paint with them.
#pragma once

#include <QRgb>
#include <QString>

namespace moltiva {

// How a button is drawn: filled with the logo's green under a black label, or as green text on
// the page. Which button has which look: buttonsFor (status_message.h) and the reset dialog.
enum class ButtonLook { filled, text };

namespace colours {

// The screen's colours; their values are in colours.cpp.
extern const QRgb page;
extern const QRgb text;
extern const QRgb primary;
extern const QRgb textButtonPressed;
extern const QRgb filledButton;
extern const QRgb filledButtonPressed;
extern const QRgb filledButtonLabel;

// A button's style sheet for its look.
[[nodiscard]] QString buttonStyle(ButtonLook look);
// The message text, a focus stop of its own: every message's text is white, with the buttons'
// focus ring.
[[nodiscard]] QString messageTextStyle();

} // namespace colours
} // namespace moltiva
