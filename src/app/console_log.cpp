/*
 * Writes messages to std::cout, QString ones as UTF-8 through a temporary that outlives the call.
 */
#include "app/console_log.h"

#include <iostream>

#include <QString>

namespace moltiva {

void consoleLine(std::string_view text)
{
    std::cout << text << '\n' << std::flush;
}

void consoleLine(const QString &text)
{
    consoleLine(std::string_view(text.toStdString()));
}

} // namespace moltiva
