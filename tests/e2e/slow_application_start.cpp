// Preloaded into the real program by the exit test: QApplication's constructor starts
// SLOW_APPLICATION_START_MS milliseconds late, as on a busy machine between the start of main
// and the application object. The program itself reads no such setting.
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <dlfcn.h>

class QApplication;

namespace {

// QApplication::QApplication(int &, char **, int), the complete-object constructor.
constexpr const char *constructorName = "_ZN12QApplicationC1ERiPPci";
using Constructor = void (*)(QApplication *, int &, char **, int);

} // namespace

extern "C" [[gnu::visibility("default")]] void
_ZN12QApplicationC1ERiPPci(QApplication *self, int &argc, char **argv, int flags)
{
    const char *delay = std::getenv("SLOW_APPLICATION_START_MS");
    if (delay != nullptr) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(delay)));
    }
    const auto real = reinterpret_cast<Constructor>(dlsym(RTLD_NEXT, constructorName));
    if (real == nullptr) {
        std::abort(); // no Qt to delay: the test's setup is wrong
    }
    real(self, argc, argv, flags);
}
