// The program's two exception classes: the failure it recovers from and the programming error.
#pragma once

#include <stdexcept>
#include <string>

namespace moltiva {

// The one kind of failure the program recovers from: network, TLS and HTTP protocol
// failures, undecodable reply text, JSON syntax errors and platform failures. Each is
// caught at exactly one place, where the program falls back to what it knows.
class GeneralFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A value of the wrong JSON type or of the wrong stored kind. This is a programming error:
// it is never caught, so the operation that met it fails.
class TypeError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

} // namespace moltiva
