// The application frame around the home screen, and the program's look.
#pragma once

#include <QMainWindow>

#include "screen/my_home_page.h"

class QApplication;

namespace moltiva {

// The application frame: its only page is the home screen.
class MyApp : public QMainWindow {
    Q_OBJECT
public:
    // `service` is not owned and outlives the frame.
    MyApp(WarrantyService *service, HomePageDependencies deps, QWidget *parent = nullptr);

    // Application-wide look: title reported to the platform, the desktop entry's name, black
    // page, green as the primary colour, "Calibri" as the default family.
    // The title and the fixed size are window_settings.h's.
    static void applyTheme(QApplication &app);
};

} // namespace moltiva
