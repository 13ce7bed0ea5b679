// Prints the title of every visible top-level window of the Windows session it runs in, one
// per line in UTF-8: the titles as Windows holds them, after the toolkit has added anything.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

BOOL CALLBACK printTitle(HWND window, LPARAM /*unused*/)
{
    if (IsWindowVisible(window) == FALSE) {
        return TRUE;
    }
    const int length = GetWindowTextLengthW(window);
    std::wstring title(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(window, title.data(), length + 1);
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, title.data(), copied, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, title.data(), copied, utf8.data(), bytes, nullptr, nullptr);
    std::printf("%s\n", utf8.c_str());
    return TRUE;
}

} // namespace

int main()
{
    return EnumWindows(printTitle, 0) != FALSE ? 0 : 1;
}
