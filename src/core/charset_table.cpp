// The charset names a reply may give and the decoder each selects.
#include "core/charset_table.h"

#include <array>
#include <string>

#include "core/ascii_text.h"

namespace moltiva {
namespace {

struct CharsetName {
    std::string_view name;
    Charset charset;
};

// Which decoder a reply gets (Latin-1 without a charset or for a name not here) is chosen in
// body_text.cpp.
constexpr std::array charsetNames{
    CharsetName{"utf-8", Charset::Utf8},
    CharsetName{"csutf8", Charset::Utf8},
    CharsetName{"us-ascii", Charset::UsAscii},
    CharsetName{"ascii", Charset::UsAscii},
    CharsetName{"csascii", Charset::UsAscii},
    CharsetName{"us", Charset::UsAscii},
    CharsetName{"iso-ir-6", Charset::UsAscii},
    CharsetName{"ansi_x3.4-1968", Charset::UsAscii},
    CharsetName{"ansi_x3.4-1986", Charset::UsAscii},
    CharsetName{"iso_646.irv:1991", Charset::UsAscii},
    CharsetName{"iso646-us", Charset::UsAscii},
    CharsetName{"ibm367", Charset::UsAscii},
    CharsetName{"cp367", Charset::UsAscii},
    CharsetName{"iso-8859-1", Charset::Latin1},
    CharsetName{"iso_8859-1", Charset::Latin1},
    CharsetName{"iso_8859-1:1987", Charset::Latin1},
    CharsetName{"iso-ir-100", Charset::Latin1},
    CharsetName{"latin1", Charset::Latin1},
    CharsetName{"l1", Charset::Latin1},
    CharsetName{"ibm819", Charset::Latin1},
    CharsetName{"cp819", Charset::Latin1},
    CharsetName{"csisolatin1", Charset::Latin1},
};

} // namespace

std::optional<Charset> charsetByName(std::string_view name)
{
    const std::string lowered = asciiLower(name);
    for (const CharsetName &entry : charsetNames) {
        if (entry.name == lowered) {
            return entry.charset;
        }
    }
    return std::nullopt;
}

} // namespace moltiva
