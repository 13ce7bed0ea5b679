// What the platforms' preference folder rules share: a path's file name without extension.
#include "core/preference_folder.h"

namespace moltiva {
namespace {

template <typename Char>
std::basic_string<Char> withoutExtension(std::basic_string_view<Char> path,
                                         std::basic_string_view<Char> separators)
{
    const auto end = path.find_last_not_of(separators);
    if (end == std::basic_string_view<Char>::npos) {
        return {};
    }
    path = path.substr(0, end + 1);
    const auto start = path.find_last_of(separators);
    auto name = start == std::basic_string_view<Char>::npos ? path : path.substr(start + 1);
    const bool dotDot = name.size() == 2 && name[0] == Char('.') && name[1] == Char('.');
    const auto dot = name.rfind(Char('.'));
    if (!dotDot && dot != std::basic_string_view<Char>::npos && dot > 0) {
        name = name.substr(0, dot);
    }
    return std::basic_string<Char>(name);
}

} // namespace

std::string fileNameWithoutExtension(std::string_view path)
{
    return withoutExtension<char>(path, "/");
}

std::u16string fileNameWithoutExtension(std::u16string_view path)
{
    return withoutExtension<char16_t>(path, u"\\/");
}

} // namespace moltiva
