// Reading a reply's header blocks line by line, within a bound.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace moltiva {

// The header blocks of one HTTP/1.x reply, handed over one line at a time as the HTTP
// library delivers them (CRLF included). Each status line starts a block, so interim (1xx)
// replies are left behind; lines after the body has started (trailers) are bounded, not kept.
// All lines together may hold `maxBytes`. A status line that is not "HTTP/1.x DDD" with a code
// of 100 or more, a malformed field line or too many bytes fail with GeneralFailure; `peer`
// names the server in its text.
class ReplyHead {
public:
    ReplyHead(std::string peer, std::size_t maxBytes);

    void line(std::string_view line);
    void bodyStarted() { bodyStarted_ = true; }

    // The last status line's code; 0 before one.
    [[nodiscard]] int status() const { return status_; }
    // The last block's fields in the order received; fields that share a name (in any case)
    // joined into one with ", ".
    [[nodiscard]] const std::vector<std::pair<std::string, std::string>> &fields() const
    {
        return fields_;
    }

private:
    [[noreturn]] void fail(const std::string &what) const;

    std::string peer_;
    std::size_t maxBytes_;
    std::size_t bytes_ = 0;
    bool bodyStarted_ = false;
    int status_ = 0;
    std::vector<std::pair<std::string, std::string>> fields_;
    std::unordered_map<std::string, std::size_t> index_; // lower-case name -> fields_
};

} // namespace moltiva
