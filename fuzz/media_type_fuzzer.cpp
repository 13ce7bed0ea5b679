// The Content-Type parser: any text either parses or fails with a general failure, and what
// parses is read the same way again from its canonical form.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/errors.h"
#include "core/ascii_text.h"
#include "core/media_type.h"
#include "fuzz_check.h"

namespace {

using moltiva::fuzzing::check;

// type/subtype;name="value";... with every value quoted and escaped.
std::string canonical(const moltiva::MediaType &media)
{
    std::string text = media.type + "/" + media.subtype;
    for (const auto &[name, value] : media.parameters) {
        text += ";" + name + "=\"";
        for (const char ch : value) {
            // A bare quote would end the value early and a bare backslash would swallow the next
            // character: the value a"b is written as "a\"b".
            if (ch == '"' || ch == '\\') {
                text += '\\';
            }
            text += ch;
        }
        text += '"';
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    moltiva::MediaType media;
    try {
        media = moltiva::parseMediaType(moltiva::fuzzing::bytesOf(data, size));
    } catch (const moltiva::GeneralFailure &) {
        // A rejected input is a valid outcome and has no canonical form to test; an exception of
        // another type escapes and ends the run.
        return 0;
    }
    check(!media.type.empty() && !media.subtype.empty(), "type and subtype are not empty");
    // Text equal to its own lowered copy holds no ASCII capitals, so Text/HTML must come out as
    // text and html.
    check(media.type == moltiva::asciiLower(media.type) &&
              media.subtype == moltiva::asciiLower(media.subtype),
          "type and subtype are lower case");
    for (const auto &[name, value] : media.parameters) {
        (void)value;
        check(!name.empty() && name == moltiva::asciiLower(name), "parameter names are lower case");
    }

    // The first parse accepted this content, so here a GeneralFailure is a finding, unlike above.
    // Names and values must survive the quoting unchanged, including the letter case of values.
    try {
        const moltiva::MediaType again = moltiva::parseMediaType(canonical(media));
        check(again.type == media.type && again.subtype == media.subtype &&
                  again.parameters == media.parameters,
              "the canonical form parses to the same media type");
    } catch (const moltiva::GeneralFailure &) {
        check(false, "the canonical form parses");
    }
    return 0;
}
