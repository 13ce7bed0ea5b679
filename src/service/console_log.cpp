// Console lines written to standard output, control characters escaped first.
#include "console_log.h"

#include <iostream>

#include <QString>

#include "core/console_text.h"

namespace moltiva {

void consoleLine(std::string_view text)
{
    // Every line passes here, so text from outside never reaches the console raw.
    std::cout << visibleControls(text) << '\n' << std::flush;
}

void consoleLine(const QString &text)
{
    consoleLine(std::string_view(text.toStdString()));
}

} // namespace moltiva
