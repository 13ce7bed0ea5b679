// The style sheets, written from the screen's colours. Focus draws a ring in the text's colour,
// which stands out against the black page.
#include "screen/colours.h"

#include <stdexcept>

#include <QColor>

namespace moltiva::colours {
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
