// The look of the filled buttons, on the screen and in the reset dialog.
#pragma once

namespace moltiva {

// A black label on the logo's green (contrast 11.8:1); focus draws a white ring, which stands
// out against the black page.
inline constexpr const char *filledButtonStyle =
    "QPushButton { background-color: #81D842; color: black; border: 2px solid #81D842;"
    " border-radius: 4px; padding: 8px 24px; }"
    "QPushButton:pressed { background-color: #6FC030; border-color: #6FC030; }"
    "QPushButton:focus { border-color: white; }";

} // namespace moltiva
