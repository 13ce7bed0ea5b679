#pragma once

#include <QWidget>

namespace moltiva {

// The program's only screen.
class MyHomePage : public QWidget {
    Q_OBJECT
public:
    explicit MyHomePage(QWidget *parent = nullptr);
};

} // namespace moltiva
