#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace moltiva::fuzzing {

// A broken property ends the run the way a crash does, so libFuzzer keeps the input.
inline void check(bool holds, const char *property)
{
    if (!holds) {
        std::fprintf(stderr, "property broken: %s\n", property);
        std::abort();
    }
}

inline std::string_view bytesOf(const unsigned char *data, std::size_t size)
{
    return {reinterpret_cast<const char *>(data), size};
}

} // namespace moltiva::fuzzing
