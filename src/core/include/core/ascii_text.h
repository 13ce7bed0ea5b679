// ASCII-only text rules for protocol tokens (media types, header names, charset names), which
// compare without regard to case whatever the locale.
#pragma once

#include <string>
#include <string_view>

namespace moltiva {

// Lower-cases ASCII letters only; other bytes are left alone.
[[nodiscard]] inline std::string asciiLower(std::string_view text)
{
    std::string out(text);
    for (char &ch : out) {
        if (ch >= 'A' && ch <= 'Z') {
            ch = static_cast<char>(ch - 'A' + 'a');
        }
    }
    return out;
}

} // namespace moltiva
