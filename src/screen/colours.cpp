// The screen's colours, the one place they are set, and the style sheets written from them.
// Focus draws a ring in the text's colour, which stands out against the black page.
#include "screen/colours.h"

#include <stdexcept>

#include <QColor>

namespace moltiva::colours {

// The page, and the text and focus rings on it.
const QRgb page = 0xFF000000;
const QRgb text = 0xFFFFFFFF;
// The primary green: text buttons, links, the progress indicator, the selection.
const QRgb primary = 0xFF4CAF50;
// The primary at a tenth of its opacity, under a text button while it is pressed.
const QRgb textButtonPressed = 0x1A4CAF50;
// The logo's green under the filled buttons' black label (contrast 11.8:1), darker pressed.
const QRgb filledButton = 0xFF81D842;
const QRgb filledButtonPressed = 0xFF6FC030;
const QRgb filledButtonLabel = 0xFF000000;

namespace {

// "#RRGGBB", or "#AARRGGBB" for a colour that is not opaque.
QString css(QRgb colour)
{
    return QColor::fromRgba(colour).name(qAlpha(colour) == 0xFF ? QColor::HexRgb : QColor::HexArgb);
}

QString filledButtonStyle()
{
    return QStringLiteral("QPushButton { background-color: %1; color: %2; border: 2px solid %1;"
                          " border-radius: 4px; padding: 8px 24px; }"
                          "QPushButton:pressed { background-color: %3; border-color: %3; }"
                          "QPushButton:focus { border-color: %4; }")
        .arg(css(filledButton), css(filledButtonLabel), css(filledButtonPressed), css(text));
}

QString textButtonStyle()
{
    return QStringLiteral("QPushButton { background: transparent; color: palette(highlight);"
                          " border: 2px solid transparent; border-radius: 4px; padding: 4px 12px; }"
                          "QPushButton:pressed { background-color: %1; }"
                          "QPushButton:focus { border-color: %2; }")
        .arg(css(textButtonPressed), css(text));
}

} // namespace

QString buttonStyle(ButtonLook look)
{
    switch (look) {
    case ButtonLook::filled:
        return filledButtonStyle();
    case ButtonLook::text:
        return textButtonStyle();
    }
    throw std::logic_error("unknown button look");
}

QString messageTextStyle()
{
    return QStringLiteral("QLabel { color: %1; border: 2px solid transparent;"
                          " border-radius: 4px; padding: 2px; }"
                          "QLabel:focus { border-color: %1; }")
        .arg(css(text));
}

} // namespace moltiva::colours
