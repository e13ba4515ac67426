// The reader's output on a Windows console: whatever the console's code page (936 on a Chinese
// Windows), the Chinese texts arrive as they are.

#include "cli/console.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

using namespace hq5n::cli;

namespace {

std::wstring ShownFrom(HANDLE console, SHORT row, DWORD cells) {
    std::wstring shown(cells, L'\0');
    DWORD read = 0;
    ReadConsoleOutputCharacterW(console, shown.data(), cells, COORD{0, row}, &read);
    shown.resize(read);
    return shown;
}

TEST(QueryConsole, ChineseReachesAChineseConsoleIntact) {
    FreeConsole();
    ASSERT_TRUE(AllocConsole());
    const HANDLE console =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(console, INVALID_HANDLE_VALUE);
    SetStdHandle(STD_OUTPUT_HANDLE, console);
    SetConsoleOutputCP(936);
    CONSOLE_SCREEN_BUFFER_INFO before{};
    ASSERT_TRUE(GetConsoleScreenBufferInfo(console, &before));
    Print(Stream::Out, "单位 (单位): kg/m\n");
    const std::wstring shown = ShownFrom(console, before.dwCursorPosition.Y, 40);
    EXPECT_NE(shown.find(L"单位 (单位): kg/m"), std::wstring::npos) << shown.size();
}

} // namespace
