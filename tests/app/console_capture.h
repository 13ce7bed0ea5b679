/*
 * Redirects std::cout into a string for the length of a scope, swapping the stream's buffer on
 * construction and putting the old one back on destruction.
 */
#pragma once

#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>

namespace moltiva::testing {

// Collects what is written to std::cout while it lives.
class ConsoleCapture {
public:
    ConsoleCapture() : previous_(std::cout.rdbuf(captured_.rdbuf())) {}
    ~ConsoleCapture() { std::cout.rdbuf(previous_); }
    ConsoleCapture(const ConsoleCapture &) = delete;
    ConsoleCapture &operator=(const ConsoleCapture &) = delete;

    [[nodiscard]] std::string text() const { return captured_.str(); }

private:
    // Declared before `previous_`, whose initializer already hands this stream's buffer to
    // std::cout.
    std::ostringstream captured_;
    std::streambuf *previous_;
};

} // namespace moltiva::testing
