// Capturing the console lines a test makes.
#pragma once

#include <iostream>
#include <sstream>
#include <string>

namespace moltiva::testing {

// Captures what is written to std::cout (where console lines go) while it lives.
class ConsoleCapture {
public:
    ConsoleCapture() : previous_(std::cout.rdbuf(captured_.rdbuf())) {}
    ~ConsoleCapture() { std::cout.rdbuf(previous_); }
    ConsoleCapture(const ConsoleCapture &) = delete;
    ConsoleCapture &operator=(const ConsoleCapture &) = delete;
    [[nodiscard]] std::string text() const { return captured_.str(); }

private:
    std::ostringstream captured_;
    std::streambuf *previous_;
};

} // namespace moltiva::testing
