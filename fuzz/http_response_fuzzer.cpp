// The HTTP response parser and the console's escaping, on bytes as a server could send them.
// A response read whole or cut into two pieces at any point ends the same way; what the
// parser keeps stays within its limits; and the console text of the bytes holds no control
// character and is well-formed UTF-8.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/console_text.h"
#include "core/errors.h"
#include "core/http_response_parser.h"
#include "fuzz_check.h"

namespace {

using moltiva::fuzzing::check;

// Small limits, so that inputs of a few KiB reach them.
constexpr moltiva::HttpResponseParser::Limits limits{.maxHeadBytes = 512, .maxBodyBytes = 1024};

struct Outcome {
    bool complete = false;
    std::optional<std::string> failure;
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    bool operator==(const Outcome &) const = default;
};

// The bytes in pieces that end at `cuts`, then the connection's close.
Outcome parse(std::string_view bytes, const std::vector<std::size_t> &cuts)
{
    moltiva::HttpResponseParser parser("peer", limits);
    Outcome outcome;
    try {
        std::size_t at = 0;
        for (const std::size_t cut : cuts) {
            if (parser.feed(bytes.substr(at, cut - at))) {
                break;
            }
            at = cut;
        }
        parser.finish();
    } catch (const moltiva::GeneralFailure &e) {
        outcome.failure = e.what();
        return outcome;
    }
    outcome.complete = parser.complete();
    outcome.status = parser.status();
    outcome.headers = parser.headers();
    outcome.body = parser.body();
    return outcome;
}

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
    if (size == 0) {
        return 0;
    }
    // The first byte picks where the second reading cuts the rest.
    const std::string_view bytes = moltiva::fuzzing::bytesOf(data + 1, size - 1);
    const std::size_t cut = bytes.empty() ? 0 : data[0] % (bytes.size() + 1);

    const Outcome whole = parse(bytes, {bytes.size()});
    check(whole == parse(bytes, {cut, bytes.size()}), "a response cut in two ends the same way");
    std::vector<std::size_t> byByte;
    for (std::size_t i = 1; i <= bytes.size(); ++i) {
        byByte.push_back(i);
    }
    check(whole == parse(bytes, byByte), "a response read byte by byte ends the same way");
    check(whole.failure.has_value() != whole.complete, "a response either completes or fails");
    if (whole.complete) {
        check(whole.status >= 100 && whole.status <= 999, "the status has three digits");
        check(whole.body.size() <= limits.maxBodyBytes, "the body stays within its limit");
        std::size_t headerBytes = 0;
        for (const auto &[name, value] : whole.headers) {
            headerBytes += name.size() + value.size();
        }
        check(headerBytes <= limits.maxHeadBytes, "the header stays within its limit");
    }

    check(isWellFormedWithoutControls(moltiva::visibleControls(bytes)),
          "console text holds no control character and is well-formed UTF-8");
    return 0;
}
