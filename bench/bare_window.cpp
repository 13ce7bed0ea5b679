// The floor the program is measured against: a window from the same Qt with the same size and
// one label, and nothing else (no network, no JSON, no preferences).
#include <QApplication>
#include <QLabel>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("Vorudazo Moltiva"));
    window.setAlignment(Qt::AlignCenter);
    window.setFixedSize(800, 600);
    window.show();
    return QApplication::exec();
}
