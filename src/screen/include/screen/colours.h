// The screen's colours, and the style sheets that paint with them: the one place they are set.
#pragma once

#include <QRgb>
#include <QString>

namespace moltiva {

// How a button is drawn: filled with the logo's green under a black label, or as green text on
// the page. Which button has which look: buttonsFor (status_message.h) and the reset dialog.
enum class ButtonLook { filled, text };

namespace colours {

// The page, and the text and focus rings on it.
inline constexpr QRgb page = 0xFF000000;
inline constexpr QRgb text = 0xFFFFFFFF;
// The primary green: text buttons, links, the progress indicator, the selection.
inline constexpr QRgb primary = 0xFF4CAF50;
// The primary at a tenth of its opacity, under a text button while it is pressed.
inline constexpr QRgb textButtonPressed = 0x1A4CAF50;
// The logo's green under the filled buttons' black label (contrast 11.8:1), darker pressed.
inline constexpr QRgb filledButton = 0xFF81D842;
inline constexpr QRgb filledButtonPressed = 0xFF6FC030;
inline constexpr QRgb filledButtonLabel = 0xFF000000;

// A button's style sheet for its look.
[[nodiscard]] QString buttonStyle(ButtonLook look);
// The message text, a focus stop of its own: every message's text is white, with the buttons'
// focus ring.
[[nodiscard]] QString messageTextStyle();

} // namespace colours
} // namespace moltiva
