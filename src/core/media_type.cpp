// Reading a Content-Type value into its type, subtype and parameters.
#include "core/media_type.h"

#include <string>

#include "core/ascii_text.h"
#include "core/errors.h"

namespace moltiva {
namespace {

bool isTokenChar(char ch)
{
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
        return true;
    }
    return std::string_view("!#$%&'*+-.^_`|~").find(ch) != std::string_view::npos;
}

bool isWhitespace(char ch)
{
    return ch == ' ' || ch == '\t';
}

// Characters allowed inside a quoted string, and after a backslash in one (obs-text included).
bool isQuotedTextChar(char ch)
{
    const auto c = static_cast<unsigned char>(ch);
    return c == '\t' || c == ' ' || c == 0x21 || (c >= 0x23 && c <= 0x5B) ||
           (c >= 0x5D && c <= 0x7E) || c >= 0x80;
}

bool isEscapableChar(char ch)
{
    const auto c = static_cast<unsigned char>(ch);
    return c == '\t' || (c >= 0x20 && c <= 0x7E) || c >= 0x80;
}

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    bool atEnd() const { return pos_ == text_.size(); }
    bool peek(char ch) const { return !atEnd() && text_[pos_] == ch; }

    void skipWhitespace()
    {
        while (!atEnd() && isWhitespace(text_[pos_])) {
            ++pos_;
        }
    }

    void expect(char ch, const char *what)
    {
        if (!peek(ch)) {
            fail(what);
        }
        ++pos_;
    }

    std::string token(const char *what)
    {
        const std::size_t start = pos_;
        while (!atEnd() && isTokenChar(text_[pos_])) {
            ++pos_;
        }
        if (pos_ == start) {
            fail(what);
        }
        return std::string(text_.substr(start, pos_ - start));
    }

    std::string quotedString()
    {
        expect('"', "a quoted string");
        std::string value;
        while (!atEnd()) {
            const char ch = text_[pos_++];
            if (ch == '"') {
                return value;
            }
            if (ch == '\\') {
                if (atEnd() || !isEscapableChar(text_[pos_])) {
                    fail("an escaped character");
                }
                value.push_back(text_[pos_++]);
            } else if (isQuotedTextChar(ch)) {
                value.push_back(ch);
            } else {
                --pos_;
                fail("a quoted-string character");
            }
        }
        fail("the closing quote");
    }

    [[noreturn]] void fail(const char *what) const
    {
        throw GeneralFailure("Invalid media type \"" + std::string(text_) + "\": expected " + what +
                             " at position " + std::to_string(pos_));
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

} // namespace

std::optional<std::string> MediaType::parameter(std::string_view name) const
{
    const std::string wanted = asciiLower(name);
    for (const auto &[key, value] : parameters) {
        if (key == wanted) {
            return value;
        }
    }
    return std::nullopt;
}

MediaType parseMediaType(std::string_view text)
{
    Reader reader(text);
    MediaType media;
    reader.skipWhitespace();
    media.type = asciiLower(reader.token("a type"));
    reader.expect('/', "\"/\"");
    media.subtype = asciiLower(reader.token("a subtype"));
    reader.skipWhitespace();
    while (!reader.atEnd()) {
        reader.expect(';', "\";\"");
        reader.skipWhitespace();
        std::string name = asciiLower(reader.token("a parameter name"));
        reader.expect('=', "\"=\"");
        std::string value = reader.peek('"') ? reader.quotedString() : reader.token("a value");
        media.parameters.emplace_back(std::move(name), std::move(value));
        reader.skipWhitespace();
    }
    return media;
}

} // namespace moltiva
