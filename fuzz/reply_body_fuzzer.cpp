// A status reply from its bytes to a record or a failure, step by step as the lookup does it:
// the body decoded with the Content-Type's charset, the text read as JSON, the record built.
//
// Input: the Content-Type value, a line feed, then the body. An empty first line, or no line
// feed at all (then the whole input is the body), stands for a reply without Content-Type.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/body_text.h"
#include "core/errors.h"
#include "core/status_reply.h"
#include "core/utf8.h"
#include "fuzz_check.h"

namespace {

using moltiva::fuzzing::check;

bool isUtf8(const std::string &text)
{
    return !moltiva::firstInvalidUtf8(text).has_value();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view input = moltiva::fuzzing::bytesOf(data, size);
    std::optional<std::string_view> contentType;
    std::string_view body = input;
    if (const auto lineFeed = input.find('\n'); lineFeed != std::string_view::npos) {
        if (lineFeed > 0) {
            contentType = input.substr(0, lineFeed);
        }
        body = input.substr(lineFeed + 1);
    }

    std::string text;
    try {
        text = moltiva::decodeBodyText(body, contentType);
    } catch (const moltiva::GeneralFailure &) {
        // Latin-1, the decoder without a Content-Type, takes every byte.
        check(contentType.has_value(), "a body without Content-Type always decodes");
        return 0;
    }
    check(isUtf8(text), "decoded text is UTF-8");

    try {
        const std::optional<moltiva::ActivationData> record = moltiva::recordFromBodyText(text);
        check(record.has_value() != text.empty(), "exactly a non-empty text holds a record");
    } catch (const moltiva::GeneralFailure &) {
        // No record (JSON syntax, not an object, a member breaking the record's rules): the
        // lookup falls back to the stored state. Anything else escapes and is a finding.
    }
    return 0;
}
