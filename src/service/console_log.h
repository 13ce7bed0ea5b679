// The program's diagnostic lines on the console.
#pragma once

#include <string_view>

class QString;

namespace moltiva {

// Diagnostic lines on standard output: one message a line, flushed at once, no level and no
// time stamp. Control characters are written as visible escapes (core/console_text.h), so a
// line is always one line. Tests read them by redirecting std::cout.
void consoleLine(std::string_view text);
void consoleLine(const QString &text);

} // namespace moltiva
