// Connecting the Windows GUI program's standard output to the console it was started from.
#include "core/windows_console.h"

#include <cstdio>
#include <iostream>

#include <windows.h>

namespace moltiva {

void connectConsoleOutput()
{
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output != nullptr && output != INVALID_HANDLE_VALUE &&
        GetFileType(output) != FILE_TYPE_UNKNOWN) {
        return;
    }
    if (AttachConsole(ATTACH_PARENT_PROCESS) == 0) {
        return;
    }
    FILE *reopened = nullptr;
    if (freopen_s(&reopened, "CONOUT$", "w", stdout) == 0) {
        // Writes made before the console was there may have marked the stream as failed.
        std::cout.clear();
    }
}

} // namespace moltiva
