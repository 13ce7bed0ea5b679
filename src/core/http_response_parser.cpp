// Reading an HTTP/1.1 response from its bytes: status line, header block and body framing.
#include "core/http_response_parser.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "core/errors.h"
#include "core/ascii_text.h"

namespace moltiva {
namespace {

// A chunk-size line holds a few hex digits and perhaps an extension; this is far beyond any.
constexpr std::size_t maxChunkLineBytes = 4096;

// The characters allowed in a header field name. A blank is not among them, so parseHead refuses
// `Name : value`.
bool isTokenChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Strips spaces and tabs only. The result is a view into `text` and lives no longer than its
// bytes.
std::string_view trimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Lets lines end in LF alone or in CR LF. Only one CR is removed; a second would stay in the line.
std::string_view withoutCarriageReturn(std::string_view line)
{
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return line;
}

// `HTTP/` digit `.` digit SP 3DIGIT, then the end or SP and any reason; nullopt otherwise.
std::optional<int> statusCode(std::string_view line)
{
    // The length test comes first because it makes the fixed positions up to 11 readable;
    // `HTTP/1.1 200` is exactly 12 characters. Position 12 is read only when the line is longer.
    if (line.size() < 12 || !line.starts_with("HTTP/") || !isDigit(line[5]) || line[6] != '.' ||
        !isDigit(line[7]) || line[8] != ' ' || !isDigit(line[9]) || !isDigit(line[10]) ||
        !isDigit(line[11]) || (line.size() > 12 && line[12] != ' ')) {
        return std::nullopt;
    }
    return (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
}

// A decimal number without sign or blanks; nullopt for anything else or an overflow.
std::optional<std::uint64_t> decimal(std::string_view text)
{
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        // The bound allows for a next digit of 9, so value * 10 + 9 cannot wrap. It therefore also
        // refuses the last few values below the 64-bit maximum.
        if (!isDigit(c) || value > (std::numeric_limits<std::uint64_t>::max() - 9) / 10) {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

std::optional<std::uint64_t> hexadecimal(std::string_view text)
{
    // Fifteen hex digits are 60 bits, so the sum below cannot overflow. Leading zeros count
    // towards the fifteen.
    if (text.empty() || text.size() > 15) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        // The digit's value is its place in the string: `1A` gives 1, then 1 * 16 + 10 = 26.
        const std::size_t digit = std::string_view("0123456789abcdef").find(asciiLower({&c, 1})[0]);
        if (digit == std::string_view::npos) {
            return std::nullopt;
        }
        value = value * 16 + digit;
    }
    return value;
}

} // namespace

HttpResponseParser::HttpResponseParser(std::string peer, Limits limits)
    : peer_(std::move(peer)), limits_(limits)
{
}

// Each handler takes at least one byte or throws, so the loop ends. A handler may change the
// state, and the next turn passes the bytes it left to the new state's handler; one call can thus
// carry a header block, several chunks and the trailers.
bool HttpResponseParser::feed(std::string_view bytes)
{
    while (!bytes.empty() && state_ != State::Complete) {
        std::size_t used = 0;
        switch (state_) {
        case State::Head:
            used = feedHead(bytes);
            break;
        case State::ChunkSize:
        case State::ChunkEnd:
        case State::Trailers:
            used = feedLine(bytes);
            break;
        case State::FixedBody:
        case State::ChunkData:
        case State::UntilClose:
            used = feedBody(bytes);
            break;
        case State::Complete:
            break;
        }
        bytes.remove_prefix(used);
    }
    return complete();
}

// Only a body framed by the close may end here. In any other unfinished state, even before the
// first byte, the response was cut short.
void HttpResponseParser::finish()
{
    if (state_ == State::UntilClose) {
        state_ = State::Complete;
    }
    if (state_ != State::Complete) {
        fail("Connection closed");
    }
}

// Takes bytes of the header block up to its blank line, never more than the limit allows.
std::size_t HttpResponseParser::feedHead(std::string_view bytes)
{
    // Blocks already parsed count against the limit. headBytes_ grows only by blocks or lines that
    // fit, so the subtraction cannot wrap.
    const std::size_t allowed = limits_.maxHeadBytes - headBytes_;
    // Bytes kept from earlier calls were already reported as used, so they are subtracted from the
    // result: with 10 pending and a block ending at 14, this call used 4.
    const std::size_t before = pending_.size();
    // One byte past the limit tells a block that is too large from one that just fits.
    pending_.append(bytes.substr(0, allowed + 1 - std::min(before, allowed + 1)));
    // A line end seen before may start the blank line now that more bytes are here.
    for (std::size_t at = pending_.find('\n', before < 2 ? 0 : before - 2); at != std::string::npos;
         at = pending_.find('\n', at + 1)) {
        std::size_t end = 0;
        if (at + 1 < pending_.size() && pending_[at + 1] == '\n') {
            end = at + 2;
        } else if (at + 2 < pending_.size() && pending_[at + 1] == '\r' &&
                   pending_[at + 2] == '\n') {
            end = at + 3;
        } else {
            // No blank line follows this line end yet. The next one is tried, and if there is none
            // the bytes stay pending for a later call.
            continue;
        }
        // The blank line ends only in the extra byte past the limit, so the size check after the
        // loop fails.
        if (end > allowed) {
            break;
        }
        // Bytes pending beyond `end` belong to what follows the header. Clearing them loses
        // nothing: they came with this call and are not reported as used, so feed passes them on
        // again.
        const std::string head = pending_.substr(0, end);
        pending_.clear();
        headBytes_ += end;
        parseHead(head);
        return end - before;
    }
    if (pending_.size() > allowed) {
        fail("The reply header from " + peer_ + " is larger than " +
             std::to_string(limits_.maxHeadBytes) + " bytes");
    }
    return pending_.size() - before;
}

// Takes bytes of one line (a chunk size, the end of a chunk, a trailer) up to its line end.
std::size_t HttpResponseParser::feedLine(std::string_view bytes)
{
    // Trailers share the header budget, while each chunk line has its own fixed cap. The line end
    // counts towards both.
    const std::size_t cap =
        state_ == State::Trailers ? limits_.maxHeadBytes - headBytes_ : maxChunkLineBytes;
    const std::size_t end = bytes.find('\n');
    const std::size_t used = end == std::string_view::npos ? bytes.size() : end + 1;
    if (pending_.size() + used > cap) {
        fail(state_ == State::Trailers ? "The reply header from " + peer_ + " is larger than " +
                                             std::to_string(limits_.maxHeadBytes) + " bytes"
                                       : "Malformed chunked body in the reply from " + peer_);
    }
    pending_.append(bytes.substr(0, used));
    if (end != std::string_view::npos) {
        if (state_ == State::Trailers) {
            headBytes_ += pending_.size();
        }
        // The line is moved out before lineDone sees it, and pending_ is cleared because a
        // moved-from string has no specified content. The next line must start empty.
        const std::string line = std::move(pending_);
        pending_.clear();
        lineDone(withoutCarriageReturn(std::string_view(line).substr(0, line.size() - 1)));
    }
    return used;
}

std::size_t HttpResponseParser::feedBody(std::string_view bytes)
{
    if (state_ == State::UntilClose) {
        appendBody(bytes);
        return bytes.size();
    }
    // The minimum is taken in 64 bits and is at most bytes.size(), so the cast back loses nothing.
    const std::size_t used =
        static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), remaining_));
    appendBody(bytes.substr(0, used));
    remaining_ -= used;
    if (remaining_ == 0) {
        // A Content-Length body is now whole, but a chunk's data must still be followed by its own
        // line end.
        state_ = state_ == State::FixedBody ? State::Complete : State::ChunkEnd;
    }
    return used;
}

// Expects a block ending in its blank line, as feedHead cuts it, so the search for a line end
// succeeds on each turn. Clearing headers_ first drops the fields of an interim response before
// the final one is read.
void HttpResponseParser::parseHead(std::string_view head)
{
    headers_.clear();
    bool first = true;
    while (!head.empty()) {
        const std::size_t end = head.find('\n');
        const std::string_view line = withoutCarriageReturn(head.substr(0, end));
        head.remove_prefix(end + 1);
        if (first) {
            const std::optional<int> code = statusCode(line);
            // Three digits can still give a value such as 099, which is refused here.
            if (!code || *code < 100) {
                fail("Malformed status line in the reply from " + peer_);
            }
            status_ = *code;
            first = false;
        } else if (line.empty()) {
            break;
        } else if (line.front() == ' ' || line.front() == '\t') {
            // A folded line continues the value above it.
            if (headers_.empty()) {
                fail("Malformed header in the reply from " + peer_);
            }
            headers_.back().second += ' ';
            headers_.back().second += trimmed(line);
        } else {
            // A line without a colon carries no field; it is passed over, as browsers do.
            const std::size_t colon = line.find(':');
            if (colon == std::string_view::npos) {
                continue;
            }
            const std::string_view name = line.substr(0, colon);
            if (name.empty() || !std::all_of(name.begin(), name.end(), isTokenChar)) {
                fail("Malformed header in the reply from " + peer_);
            }
            // Repeated fields stay separate entries in order of arrival, with the name's case
            // kept; headerValue joins them when asked.
            headers_.emplace_back(name, trimmed(line.substr(colon + 1)));
        }
    }
    // After a 1xx status the state stays Head, so the next bytes are read as a new header block.
    if (status_ >= 200) {
        startBody();
    }
}

// The order of the tests decides the framing: status first, then Transfer-Encoding, then
// Content-Length. A length sent along with a transfer coding is thus not used.
void HttpResponseParser::startBody()
{
    // These statuses have no body, whatever length or coding the header names.
    if (status_ == 204 || status_ == 304) {
        state_ = State::Complete;
        return;
    }
    // Chunked when it is the last transfer coding; any other runs until the close.
    if (const std::optional<std::string> codings = headerValue("transfer-encoding")) {
        // `gzip, chunked` gives `chunked`, while `chunked, gzip` gives `gzip` and reads until the
        // close.
        const std::size_t comma = codings->rfind(',');
        const std::string_view last =
            trimmed(std::string_view(*codings).substr(comma == std::string::npos ? 0 : comma + 1));
        state_ = asciiLower(last) == "chunked" ? State::ChunkSize : State::UntilClose;
        return;
    }
    const std::optional<std::string> lengths = headerValue("content-length");
    if (!lengths) {
        state_ = State::UntilClose;
        return;
    }
    // Several Content-Length values are allowed only when they agree.
    std::optional<std::uint64_t> length;
    std::string_view rest = *lengths;
    // headerValue has joined repeated fields with commas, so one loop covers both forms: `5, 5`
    // gives 5, while `5, 6` and `5,` fail.
    while (true) {
        const std::size_t comma = rest.find(',');
        const std::optional<std::uint64_t> value = decimal(trimmed(rest.substr(0, comma)));
        if (!value || (length && *length != *value)) {
            fail("Malformed header in the reply from " + peer_);
        }
        length = value;
        if (comma == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(comma + 1);
    }
    // Checked before any of the body is taken, so an announced oversize fails at once.
    if (*length > limits_.maxBodyBytes) {
        fail("The reply from " + peer_ + " is larger than " + std::to_string(limits_.maxBodyBytes) +
             " bytes");
    }
    remaining_ = *length;
    // An empty body must complete here, since feedBody runs only when more bytes arrive.
    state_ = remaining_ == 0 ? State::Complete : State::FixedBody;
}

void HttpResponseParser::lineDone(std::string_view line)
{
    switch (state_) {
    case State::ChunkSize: {
        // Anything from the first semicolon on is an extension and is ignored: `1a;x=y` is a chunk
        // of 26 bytes.
        const std::optional<std::uint64_t> size =
            hexadecimal(trimmed(line.substr(0, line.find(';'))));
        if (!size) {
            fail("Malformed chunked body in the reply from " + peer_);
        }
        // Compares with the room left, not with a sum that might overflow; appendBody keeps body_
        // within the limit, so the subtraction cannot wrap.
        if (*size > limits_.maxBodyBytes - body_.size()) {
            fail("The reply from " + peer_ + " is larger than " +
                 std::to_string(limits_.maxBodyBytes) + " bytes");
        }
        remaining_ = *size;
        // The chunk of size 0 is the last. It has no data and no line end of its own, so the
        // trailers follow directly.
        state_ = remaining_ == 0 ? State::Trailers : State::ChunkData;
        break;
    }
    case State::ChunkEnd:
        // Text here means that the chunk held more data than its size line said.
        if (!line.empty()) {
            fail("Malformed chunked body in the reply from " + peer_);
        }
        state_ = State::ChunkSize;
        break;
    case State::Trailers:
        // Trailer fields are not needed; the blank line ends the response.
        if (line.empty()) {
            state_ = State::Complete;
        }
        break;
    // feed sends lines here only in the three states above.
    default:
        break;
    }
}

void HttpResponseParser::appendBody(std::string_view bytes)
{
    // Checked before appending, so body_ never exceeds the limit. For a body that runs until the
    // close this is the only size check.
    if (bytes.size() > limits_.maxBodyBytes - body_.size()) {
        fail("The reply from " + peer_ + " is larger than " + std::to_string(limits_.maxBodyBytes) +
             " bytes");
    }
    body_.append(bytes);
}

// `name` must be given in lower case, because only the stored key is lowered for the comparison.
std::optional<std::string> HttpResponseParser::headerValue(std::string_view name) const
{
    std::optional<std::string> value;
    for (const auto &[key, fieldValue] : headers_) {
        if (asciiLower(key) == name) {
            value = value ? *value + ", " + fieldValue : fieldValue;
        }
    }
    return value;
}

void HttpResponseParser::fail(const std::string &what) const
{
    throw GeneralFailure(what);
}

} // namespace moltiva
