// The window's title and its fixed size.
#pragma once

class QWidget;

namespace moltiva {

// The program's name: the window's title, and its application name on Windows and macOS.
inline constexpr const char *programTitle = "Vorudazo Moltiva";
inline constexpr int windowWidth = 800;
inline constexpr int windowHeight = 600;

// On desktop systems (Windows, Linux, macOS) the window gets its title and a fixed 800 x 600
// size (minimum = maximum); elsewhere nothing is requested.
void fixDesktopWindow(QWidget &window);

} // namespace moltiva
