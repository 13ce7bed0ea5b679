// A GUI-subsystem program, like the release build: it connects its console output the way
// the program does at start and writes one console line.
#include <iostream>

#include "core/windows_console.h"

int main()
{
    moltiva::connectConsoleOutput();
    std::cout << "console line from a GUI program" << std::endl;
    return 0;
}
