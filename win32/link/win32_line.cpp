#include "win32/link/win32_line.h"

#include "protocol/typed_text.h"
#include "win32/link/open_failure.h"
#include "win32/link/utf16_text.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

namespace hq5n::win32 {

using namespace hq5n::protocol;

namespace {

// A named object per port that only one of us can have made: Windows refuses a second opener of a
// communications device by itself, but Wine does not, and two windows would each take the other's
// replies. Qt Serial Port keeps a lock file for the same reason.
HANDLE ClaimPort(const std::wstring& path) {
    std::wstring port = path.substr(path.find_last_of(L'\\') + 1);
    CharUpperW(port.data());
    const std::wstring name = L"Local\\hq5n-configurator-port-" + port;
    const HANDLE claim = CreateMutexW(nullptr, FALSE, name.c_str());
    if (claim && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(claim);
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return claim;
}

// What Windows' USB serial drivers say once the adapter is pulled; Wine says "not ready" when the
// terminal behind a port has hung up.
bool MeansGone(DWORD error) {
    return error == ERROR_ACCESS_DENIED || error == ERROR_BAD_COMMAND || error == ERROR_DEVICE_REMOVED ||
           error == ERROR_INVALID_HANDLE || error == ERROR_GEN_FAILURE || error == ERROR_NOT_READY;
}

// Often enough that a silence between noise and a reply is seen: a tick with nothing to read lies
// between them wherever the line was silent for twice this, and Windows ticks no faster.
constexpr UINT kGatherMs = USER_TIMER_MINIMUM;

// The line each thread timer gathers for, as its callback is told only the timer: all on the one
// thread whose message loop runs them.
std::map<UINT_PTR, Win32Line*>& Gatherers() {
    static std::map<UINT_PTR, Win32Line*> lines;
    return lines;
}

} // namespace

void CALLBACK Win32Line::OnTick(HWND, UINT, UINT_PTR timer, DWORD) {
    if (const auto line = Gatherers().find(timer); line != Gatherers().end())
        line->second->Gather();
}

void Win32Line::Gather() {
    const std::span<std::uint8_t> room = m_arrivals.Room();
    DWORD errors = 0;
    COMSTAT status{};
    if (m_device == INVALID_HANDLE_VALUE || m_gone || room.empty() ||
        !ClearCommError(m_device, &errors, &status) || status.cbInQue == 0)
        return;
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD; // what is queued, at once
    timeouts.WriteTotalTimeoutConstant = static_cast<DWORD>(kWriteTimeout.count());
    DWORD read = 0;
    if (!SetCommTimeouts(m_device, &timeouts) ||
        !ReadFile(m_device, room.data(),
                  static_cast<DWORD>(std::min<std::size_t>(room.size(), status.cbInQue)), &read, nullptr)) {
        CheckGone();
        return;
    }
    m_arrivals.Came(read, m_spacing.Received(FrameSpacing::Clock::now()));
}

bool Win32Line::Configure(LineSpeed speed) {
    // Queues no longer than a reply can use: a device that babbles cannot grow the driver's.
    SetupComm(m_device, static_cast<DWORD>(kInputLimit), static_cast<DWORD>(kInputLimit));
    DCB line{};
    line.DCBlength = sizeof line;
    if (!GetCommState(m_device, &line))
        return false;
    line.BaudRate = static_cast<DWORD>(BitsPerSecond(speed));
    line.ByteSize = 8;
    line.Parity = NOPARITY;
    line.StopBits = ONESTOPBIT;
    line.fBinary = TRUE;
    line.fParity = FALSE;
    line.fOutxCtsFlow = FALSE;
    line.fOutxDsrFlow = FALSE;
    line.fDtrControl = DTR_CONTROL_ENABLE;
    line.fDsrSensitivity = FALSE;
    line.fOutX = FALSE;
    line.fInX = FALSE;
    line.fErrorChar = FALSE;
    line.fNull = FALSE;
    line.fRtsControl = RTS_CONTROL_ENABLE;
    line.fAbortOnError = FALSE;
    if (!SetCommState(m_device, &line))
        return false;
    // A read returns at once with what is queued; a write gives up after a second.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.WriteTotalTimeoutConstant = static_cast<DWORD>(kWriteTimeout.count());
    if (!SetCommTimeouts(m_device, &timeouts))
        return false;
    PurgeComm(m_device, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
    m_spacing = FrameSpacing(speed);
    if (m_ticks == 0 && (m_ticks = SetTimer(nullptr, 0, kGatherMs, &Win32Line::OnTick)) != 0)
        Gatherers()[m_ticks] = this;
    return true;
}

void Win32Line::Close() {
    if (m_ticks != 0) {
        KillTimer(nullptr, m_ticks);
        Gatherers().erase(m_ticks);
        m_ticks = 0;
    }
    m_arrivals.Clear();
    if (m_device == INVALID_HANDLE_VALUE)
        return;
    PurgeComm(m_device, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
    CloseHandle(m_device);
    m_device = INVALID_HANDLE_VALUE;
    CloseHandle(m_claim);
    m_claim = nullptr;
}

void Win32Line::CheckGone() {
    if (MeansGone(GetLastError()))
        m_gone = true;
}

bool Win32Line::CloseIfGone() {
    if (m_device != INVALID_HANDLE_VALUE && !m_gone) {
        DWORD errors = 0;
        COMSTAT status{};
        if (ClearCommError(m_device, &errors, &status))
            return false;
        CheckGone();
        if (!m_gone)
            return false;
    }
    Close();
    return true;
}

LineInput Win32Line::Take(LineBytes& bytes, int timeoutMs) {
    if (m_device == INVALID_HANDLE_VALUE)
        return LineInput::Gone;
    if (bytes.Full())
        return LineInput::None;
    if (!m_arrivals.Empty()) {
        m_arrivals.HandOver(bytes);
        return LineInput::Some;
    }
    // The documented mode for "at once with what is there, or the first byte that comes within
    // the timeout".
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
    timeouts.ReadTotalTimeoutConstant = static_cast<DWORD>(std::max(timeoutMs, 1));
    timeouts.WriteTotalTimeoutConstant = static_cast<DWORD>(kWriteTimeout.count());
    DWORD read = 0;
    if (!SetCommTimeouts(m_device, &timeouts) ||
        !ReadFile(m_device, bytes.data.data() + bytes.size,
                  static_cast<DWORD>(bytes.data.size() - bytes.size), &read, nullptr)) {
        CheckGone();
        return m_gone ? LineInput::Gone : LineInput::None;
    }
    if (read == 0)
        return LineInput::None;
    if (m_spacing.Received(FrameSpacing::Clock::now()))
        bytes.frameStarts.Add(bytes.size);
    bytes.size += read;
    return LineInput::Some;
}

void Win32Line::FlushInput() {
    PurgeComm(m_device, PURGE_RXABORT | PURGE_RXCLEAR);
    m_arrivals.Clear();
}

bool Win32Line::WriteFrame(std::span<const std::uint8_t> frame) {
    std::this_thread::sleep_until(m_spacing.ClearAt());
    m_spacing.Sent(frame.size(), FrameSpacing::Clock::now());
    DWORD written = 0;
    if (WriteFile(m_device, frame.data(), static_cast<DWORD>(frame.size()), &written, nullptr) &&
        written == frame.size())
        return true;
    CheckGone();
    // What did not go out must not go out later, glued to the next request.
    PurgeComm(m_device, PURGE_TXABORT | PURGE_TXCLEAR);
    return false;
}

std::wstring DevicePath(const std::string& portName) {
    // Windows and Wine open "COM1 " as COM1, and the claim below must see the same port under one
    // name.
    const std::wstring name = Utf16(std::string(Trimmed(portName)));
    const std::wstring prefix = L"\\\\.\\";
    return name.starts_with(prefix) ? name : prefix + name;
}

line::Opened OpenWin32Line(const std::string& portName, LineSpeed speed) {
    const std::wstring path = DevicePath(portName);
    // Share mode 0: no other program may use the port while we do.
    const HANDLE device =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (device == INVALID_HANDLE_VALUE)
        return OpenFailure(portName, GetLastError());
    // A port name whose device is not there (Wine: a COM port mapped to a missing file) opens as a
    // handle of no known type; any device that is there has one, a serial port's being a character
    // device's.
    if (GetFileType(device) == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) {
        CloseHandle(device);
        return OpenFailure(portName, ERROR_FILE_NOT_FOUND);
    }
    const HANDLE claim = ClaimPort(path);
    if (!claim) {
        const DWORD error = GetLastError();
        CloseHandle(device);
        return OpenFailure(portName, error);
    }
    std::wstring port = path;
    CharUpperW(port.data());
    auto opened = std::make_unique<Win32Line>(device, claim, Utf8(port));
    // A device that opens but takes no line settings is no serial port, whatever error it gives
    // (Windows and Wine differ there).
    if (!opened->Configure(speed))
        return OpenFailure(portName, ERROR_INVALID_FUNCTION);
    return opened;
}

} // namespace hq5n::win32
