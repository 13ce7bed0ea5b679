// The application frame around the home screen, the program's look and its window's size.
#pragma once

#include <QMainWindow>

#include "screen/my_home_page.h"

class QApplication;

namespace moltiva {

// The application frame: its only page is the home screen.
class MyApp : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int width = 800;
    static constexpr int height = 600;
    static const char *const title;

    // `service` is not owned and outlives the frame.
    MyApp(WarrantyService *service, HomePageDependencies deps, QWidget *parent = nullptr);

    // Application-wide look: title reported to the platform, the desktop entry's name, black
    // page, green as the primary colour, "Calibri" as the default family.
    static void applyTheme(QApplication &app);

    // On desktop systems the window gets its title and a fixed 800 x 600 size (minimum =
    // maximum); elsewhere nothing is requested.
    static void fixDesktopWindow(QWidget &window);
};

} // namespace moltiva
