// The floor the program is measured against: a window from the same Qt with the same size and
// one label, and nothing else (no network, no JSON, no preferences). It writes the moments the
// program's benchmark build traces up to its window ("trace MOMENT NS", the steady clock): main
// entered, the application object made, the window shown.
#include <chrono>
#include <cstdio>

#include <QApplication>
#include <QLabel>

namespace {

// Flushed at once: the benchmark ends the window with a signal, which flushes nothing.
void trace(const char *moment)
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::printf("trace %s %lld\n", moment,
                static_cast<long long>(std::chrono::nanoseconds(now).count()));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    trace("main");
    QApplication app(argc, argv);
    trace("app");
    QLabel window(QStringLiteral("Vorudazo Moltiva"));
    window.setAlignment(Qt::AlignCenter);
    window.setFixedSize(800, 600);
    window.show();
    trace("shown");
    return QApplication::exec();
}
