#pragma once

#include <string_view>

class QString;

namespace moltiva {

// Diagnostic lines on standard output: one message a line, flushed at once, no level and no
// time stamp. Tests read them by redirecting std::cout.
void consoleLine(std::string_view text);
void consoleLine(const QString &text);

} // namespace moltiva
