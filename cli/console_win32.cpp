#include "cli/console.h"

#include "win32/link/utf16_text.h"

#include <windows.h>

#include <csignal>

namespace hq5n::cli {

namespace {

volatile LONG stopSignal = 0;
bool outputClosed = false;

BOOL WINAPI RequestStop(DWORD event) {
    // Ctrl-C and Ctrl-Break as Ctrl-C; closing the console window or logging off as termination.
    InterlockedExchange(&stopSignal, event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? SIGINT : SIGTERM);
    // Closing the console gives a few seconds before the process is ended: enough to let go of the
    // port.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        Sleep(2000);
    return TRUE;
}

} // namespace

bool IsTerminal(Stream stream) {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(stream == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE),
                          &mode) != 0;
}

int ErrorColumns() {
    CONSOLE_SCREEN_BUFFER_INFO screen{};
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &screen))
        return 80;
    return screen.srWindow.Right - screen.srWindow.Left + 1;
}

void Print(Stream stream, const std::string& text) {
    const HANDLE handle = GetStdHandle(stream == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD mode = 0;
    // A console shows UTF-16 whatever its code page (936 on a Chinese Windows); a file or a pipe
    // gets the UTF-8 bytes, as on Linux.
    if (GetConsoleMode(handle, &mode)) {
        const std::wstring wide = win32::Utf16(text);
        DWORD written = 0;
        WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    for (std::size_t done = 0; done < text.size();) {
        DWORD written = 0;
        if (!WriteFile(handle, text.data() + done, static_cast<DWORD>(text.size() - done), &written,
                       nullptr) ||
            written == 0) {
            const DWORD error = GetLastError();
            if (stream == Stream::Out && (error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE))
                outputClosed = true;
            return;
        }
        done += written;
    }
}

void CatchStopRequests() { SetConsoleCtrlHandler(RequestStop, TRUE); }

int StopSignal() { return static_cast<int>(stopSignal); }

bool OutputClosed() { return outputClosed; }

} // namespace hq5n::cli
