// Console lines made safe: control characters from outside written as visible escapes.
#pragma once

#include <string>
#include <string_view>

namespace moltiva {

// The text of a console line with every control character written as a visible escape, so
// that text from outside (a reply body, a header, an address) can neither start a line of its
// own nor drive a terminal. Tab, CR and LF become `\t`, `\r` and `\n`; the other C0 controls
// and DEL become `\xNN`; the C1 controls (U+0080 to U+009F) become `\u00NN`; a byte that is
// not part of well-formed UTF-8 becomes `\xNN`, since an 8-bit terminal reads 0x80 to 0x9F as
// C1 controls. Everything else, backslashes included, is kept as it is.
[[nodiscard]] std::string visibleControls(std::string_view utf8);

} // namespace moltiva
