// The HTTP/1.x response parser, fed bytes as they arrive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace moltiva {

// Reads one HTTP/1.x response from a connection that carries nothing else, as its bytes
// arrive. Interim 1xx responses are skipped. The body ends where Content-Length says, with the
// last chunk of a chunked body, or when the connection closes; it is kept as received (no
// content decoding). Memory stays bounded by the limits whatever the peer sends: the header
// blocks (interim responses and chunked trailers included) may hold `maxHeadBytes` in all, the
// body `maxBodyBytes`. A response that breaks the protocol or a limit, or a connection closed
// before the response is whole, fails with GeneralFailure; `peer` names the server in its text.
class HttpResponseParser {
public:
    struct Limits {
        std::size_t maxHeadBytes = 64 * 1024;
        std::size_t maxBodyBytes = 1024 * 1024;
    };

    HttpResponseParser(std::string peer, Limits limits);

    // Takes the next bytes received; true once the response is whole. Bytes after the end of
    // the response are ignored.
    bool feed(std::string_view bytes);
    // The peer closed the connection: ends a body that runs until the close, or fails when
    // the response is not whole.
    void finish();

    [[nodiscard]] bool complete() const { return state_ == State::Complete; }
    // Only once complete.
    [[nodiscard]] int status() const { return status_; }
    [[nodiscard]] const std::vector<std::pair<std::string, std::string>> &headers() const
    {
        return headers_;
    }
    [[nodiscard]] const std::string &body() const { return body_; }

private:
    enum class State {
        Head,
        FixedBody,
        ChunkSize,
        ChunkData,
        ChunkEnd,
        Trailers,
        UntilClose,
        Complete
    };

    std::size_t feedHead(std::string_view bytes);
    std::size_t feedLine(std::string_view bytes);
    std::size_t feedBody(std::string_view bytes);
    void parseHead(std::string_view head);
    void startBody();
    void lineDone(std::string_view line);
    void appendBody(std::string_view bytes);
    // Every field of this name joined with ", "; nullopt when there is none.
    std::optional<std::string> headerValue(std::string_view name) const;
    [[noreturn]] void fail(const std::string &what) const;

    std::string peer_;
    Limits limits_;
    State state_ = State::Head;
    std::size_t headBytes_ = 0; // header bytes taken so far, all blocks together
    std::string pending_;       // the current header block or line, not yet whole
    int status_ = 0;
    std::vector<std::pair<std::string, std::string>> headers_;
    std::string body_;
    std::uint64_t remaining_ = 0; // of a Content-Length body or of the current chunk
};

} // namespace moltiva
