// Reading a reply's header blocks: status lines, fields, their joining and the bound.
#include "core/reply_head.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "core/errors.h"

namespace moltiva {
namespace {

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

// The code of "HTTP/1.x DDD[ reason]"; nullopt for any other line or a code below 100.
std::optional<int> statusCode(std::string_view line)
{
    if (line.size() < 12 || line.substr(0, 7) != "HTTP/1." || line[8] != ' ' ||
        (line.size() > 12 && line[12] != ' ')) {
        return std::nullopt;
    }
    int code = 0;
    for (const char c : line.substr(9, 3)) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        code = code * 10 + (c - '0');
    }
    return code >= 100 ? std::optional<int>(code) : std::nullopt;
}

} // namespace

ReplyHead::ReplyHead(std::string peer, std::size_t maxBytes)
    : peer_(std::move(peer)), maxBytes_(maxBytes)
{
}

void ReplyHead::line(std::string_view line)
{
    bytes_ += line.size();
    if (bytes_ > maxBytes_) {
        fail("The reply header from " + peer_ + " is larger than " + std::to_string(maxBytes_) +
             " bytes");
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    if (bodyStarted_ || line.empty()) {
        return;
    }
    if (line.substr(0, 5) == "HTTP/") {
        const std::optional<int> status = statusCode(line);
        if (!status) {
            fail("Malformed status line in the reply from " + peer_);
        }
        status_ = *status;
        fields_.clear();
        index_.clear();
        return;
    }
    const std::size_t colon = line.find(':');
    if (status_ == 0 || colon == 0 || colon == std::string_view::npos || line.front() == ' ' ||
        line.front() == '\t') {
        fail("Malformed header in the reply from " + peer_);
    }
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = trimmed(line.substr(colon + 1));
    std::string key(name);
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto [found, isNew] = index_.try_emplace(std::move(key), fields_.size());
    if (isNew) {
        fields_.emplace_back(std::string(name), std::string(value));
    } else {
        std::string &joined = fields_[found->second].second;
        joined += ", ";
        joined += value;
    }
}

void ReplyHead::fail(const std::string &what) const
{
    throw GeneralFailure(what);
}

} // namespace moltiva
