// The program's icon on its windows.
#pragma once

namespace moltiva {

// The program's icon on every window (title bar, task switcher). Decoding it and handing it to
// the window system takes milliseconds, so the home screen applies it after the first frame.
void applyWindowIcon();

} // namespace moltiva
