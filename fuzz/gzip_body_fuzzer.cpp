// The decoder of gzip reply bodies: any bytes either decode within the limit or fail with a
// general failure, and a stream that decodes never does so once cut short.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/gzip_body.h"
#include "core/errors.h"
#include "fuzz_check.h"

namespace {

using moltiva::fuzzing::check;

constexpr std::size_t limit = 64 * 1024;

bool decodes(std::string_view bytes, std::string *body)
{
    try {
        *body = moltiva::gunzipBody(bytes, limit);
        return true;
    } catch (const moltiva::GeneralFailure &) {
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view input = moltiva::fuzzing::bytesOf(data, size);
    std::string body;
    if (!decodes(input, &body)) {
        return 0;
    }
    check(body.size() <= limit, "a decoded body stays within the limit");
    check(!decodes(input.substr(0, input.size() - 1), &body),
          "a stream without its last byte does not decode");
    return 0;
}
