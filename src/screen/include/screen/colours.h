// The screen's colours, and the style sheets that paint with them: the one place they are set.
#pragma once

#include <QRgb>
#include <QString>

namespace moltiva::colours {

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

// A filled button: the logo's green with a black label, on the screen and in the reset dialog.
[[nodiscard]] QString filledButtonStyle();
// A text button: the primary green on the page.
[[nodiscard]] QString textButtonStyle();
// The message text, a focus stop of its own: white, with the buttons' focus ring.
[[nodiscard]] QString messageTextStyle();

} // namespace moltiva::colours
