// JSON texts that nest as deep as asked, for the tests of the nesting bounds.
#pragma once

#include <cstddef>
#include <string>

namespace moltiva {

// `depth` arrays, each the only element of the one around it.
inline std::string nestedArrays(std::size_t depth)
{
    return std::string(depth, '[') + std::string(depth, ']');
}

// `depth` objects, each the value of the one around it, the innermost holding 1.
inline std::string nestedObjects(std::size_t depth)
{
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) {
        text += R"({"k":)";
    }
    return text + "1" + std::string(depth, '}');
}

} // namespace moltiva
