// Console output for the Windows GUI-subsystem build.
#pragma once

#ifdef _WIN32
namespace moltiva {

// A GUI-subsystem program starts without a console, so its console lines need a place:
// standard output that the starter redirected (a file, a pipe) is kept as it is; otherwise,
// when the program was started from a console (Command Prompt, PowerShell), it attaches to
// that console and the lines appear there; otherwise (Explorer, the Start menu) the lines are
// dropped. Call once at start, before anything is written.
void connectConsoleOutput();

} // namespace moltiva
#endif
