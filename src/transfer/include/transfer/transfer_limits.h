// Every fixed limit of the transfer layer: times, sizes, paces, the TLS minimum, the stagger.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace moltiva {

// The TLS versions a peer can be held to.
enum class TlsVersion {
    v1_2,
    v1_3,
};

namespace limits {

// HttpOptions' defaults, which the program's own requests run under; tests shorten them.

// A connection that is not up within this long fails, and so does a transfer that then makes
// no progress for this long.
inline constexpr std::chrono::milliseconds defaultInactivity{30000};
// A request that has no whole reply this long after it started, redirects included, fails.
inline constexpr std::chrono::milliseconds defaultExchange{60000};
// A body larger than this, as received or once decoded, fails.
inline constexpr std::int64_t defaultBodyBytes = 1024 * 1024;
// Once a reply's head is whole, a body that brings less than `defaultSlowestBody` bytes a second
// over a window of `defaultBodyPaceWindow` fails.
inline constexpr std::chrono::milliseconds defaultBodyPaceWindow{10000};
inline constexpr std::size_t defaultSlowestBody = 1024;
// A connection made ahead that has been up this long without its request is closed.
inline constexpr std::chrono::milliseconds defaultRequestHold{5000};

// The same for every request.

// The bytes of a reply's header blocks in all, and of a proxy's answer to CONNECT.
inline constexpr std::size_t headBytes = 64 * 1024;
// The oldest TLS a peer may speak.
inline constexpr TlsVersion minimumTlsVersion = TlsVersion::v1_2;
// A silent address costs this long before the next one is tried beside it.
inline constexpr std::chrono::milliseconds addressStagger{2000};
// How long one wait of a transfer lasts at most: a stop wakes the wait at once, the limits are
// looked at after each.
inline constexpr std::chrono::milliseconds longestWait{200};
// The characters of a proxy's answer to CONNECT that a failure text keeps.
inline constexpr std::size_t proxyAnswerChars = 100;
// The redirects followed in a row; one more fails the request.
inline constexpr int redirectsInARow = 5;
// How long Transfers::end waits for the transfers' threads to end.
inline constexpr std::chrono::milliseconds transfersEnd{300};

} // namespace limits
} // namespace moltiva
