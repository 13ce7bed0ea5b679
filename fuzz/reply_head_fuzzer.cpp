// The header-block reader and the console's escaping, on lines as a server could send them.
// Whatever the lines, the reader fails with GeneralFailure or keeps a three-digit status and
// fields within its bound; the console text of the bytes holds no control character and is
// well-formed UTF-8.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/console_text.h"
#include "core/errors.h"
#include "core/reply_head.h"
#include "fuzz_check.h"

namespace {

using moltiva::fuzzing::check;

// Small, so that inputs of a few KiB reach it.
constexpr std::size_t maxBytes = 512;

bool isWellFormedWithoutControls(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) {
            return false;
        }
        std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        if (byte >= 0x80 && (byte < 0xC2 || byte > 0xF4 || i + length > text.size() ||
                             (byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0))) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes = moltiva::fuzzing::bytesOf(data, size);
    moltiva::ReplyHead head("peer", maxBytes);
    try {
        // Lines as the HTTP library hands them over: each up to and with its line feed.
        for (std::string_view rest = bytes; !rest.empty();) {
            const std::size_t end = rest.find('\n');
            const std::size_t length = end == std::string_view::npos ? rest.size() : end + 1;
            head.line(rest.substr(0, length));
            rest.remove_prefix(length);
        }
        check(head.status() == 0 || (head.status() >= 100 && head.status() <= 999),
              "the status has three digits");
        std::size_t kept = 0;
        for (const auto &[name, value] : head.fields()) {
            check(!name.empty(), "a field has a name");
            kept += name.size() + value.size();
        }
        check(kept <= maxBytes, "the fields stay within the bound");
    } catch (const moltiva::GeneralFailure &) {
    }
    check(isWellFormedWithoutControls(moltiva::visibleControls(bytes)),
          "console text holds no control character and is well-formed UTF-8");
    return 0;
}
