#pragma once

#include "line/arrivals.h"
#include "line/line.h"
#include "protocol/frame_spacing.h"

#include <windows.h>

namespace hq5n::win32 {

// A serial device through the Win32 communications API, waited on rather than polled. While a
// message loop runs on its thread (a window's), it reads what comes every few milliseconds, so
// that a window that takes its reply at the end of its wait still knows where the line fell
// silent.
class Win32Line : public line::Line {
  public:
    // Takes over a handle opened on a communications device and the claim on its name.
    Win32Line(HANDLE device, HANDLE claim, std::string identity)
        : m_device(device)
        , m_claim(claim)
        , m_identity(std::move(identity)) {}
    ~Win32Line() override { Close(); }
    Win32Line(const Win32Line&) = delete;
    Win32Line& operator=(const Win32Line&) = delete;

    // Sets 4800 or 9600 bit/s, 8N1 without any flow control, writes bounded to a second, and
    // empties both queues.
    bool Configure(protocol::LineSpeed speed);

    void Close() override;
    bool CloseIfGone() override;
    protocol::LineInput Take(protocol::LineBytes& bytes, int timeoutMs) override;
    bool WriteFrame(std::span<const std::uint8_t> frame) override;
    void FlushInput() override;
    // Windows refuses every other opener of a communications device, and the claim keeps out
    // those that Wine lets through.
    std::string Intruder() override { return {}; }
    // The port's name, as \\.\COM5.
    const std::string& Identity() const override { return m_identity; }

  private:
    // Notes a failure that means the device is no longer there.
    void CheckGone();
    // Reads what the driver holds, at once, noting whether the line had fallen silent before it.
    void Gather();
    static void CALLBACK OnTick(HWND, UINT, UINT_PTR timer, DWORD);

    HANDLE m_device;
    HANDLE m_claim;
    std::string m_identity;
    bool m_gone = false;
    protocol::FrameSpacing m_spacing;
    line::Arrivals m_arrivals;
    UINT_PTR m_ticks = 0; // the thread timer that gathers
};

// The device path a port name opens, blanks around it dropped: "COM10" as \\.\COM10, which also
// opens ports above COM9; a name that already starts with \\.\ as it is.
std::wstring DevicePath(const std::string& portName);

// Opens the port `portName` at `speed` with every line setting made and both queues empty.
line::Opened OpenWin32Line(const std::string& portName, protocol::LineSpeed speed);

} // namespace hq5n::win32
