#include "app/my_home_page.h"

namespace moltiva {

MyHomePage::MyHomePage(QWidget *parent) : QWidget(parent)
{
    setAutoFillBackground(true);
}

} // namespace moltiva
