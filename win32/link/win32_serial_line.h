#pragma once

#include "dialog/serial_line.h"
#include "protocol/frame_spacing.h"

#include <windows.h>

namespace hq5n::win32 {

// A serial device through the Win32 communications API.
class Win32SerialLine : public dialog::SerialLine {
  public:
    // Takes over a handle opened on a communications device and the claim on its name.
    Win32SerialLine(HANDLE device, HANDLE claim, std::string identity)
        : m_device(device)
        , m_claim(claim)
        , m_identity(std::move(identity)) {}
    ~Win32SerialLine() override { Close(); }
    Win32SerialLine(const Win32SerialLine&) = delete;
    Win32SerialLine& operator=(const Win32SerialLine&) = delete;

    // Sets 4800 or 9600 bit/s, 8N1 without any flow control, reads that return at once and
    // writes bounded to a second, and empties both queues.
    bool Configure(protocol::LineSpeed speed);

    void Close() override;
    bool CloseIfGone() override;
    int Queued() override;
    int Read(std::uint8_t* buffer, int maximum) override;
    void DiscardInput() override;
    bool Write(const std::uint8_t* frame, int length) override;
    // Windows refuses every other opener of a communications device, and the claim keeps out
    // those that Wine lets through.
    std::string Intruder() override { return {}; }
    std::string Identity() const override { return m_identity; }
    // Waits up to `timeoutMs` for the first byte and returns what is there then, up to `maximum`:
    // a reader that waits on the line rather than polling it. -1 when the read failed.
    int ReadWithin(std::uint8_t* buffer, int maximum, DWORD timeoutMs);

  private:
    // Notes a failure that means the device is no longer there.
    void CheckGone();

    HANDLE m_device;
    HANDLE m_claim;
    std::string m_identity; // the port's name, as \\.\COM5
    bool m_gone = false;
    protocol::FrameSpacing m_spacing;
};

// The device path a port name opens, blanks around it dropped: "COM10" as \\.\COM10, which also
// opens ports above COM9; a name that already starts with \\.\ as it is.
std::wstring DevicePath(const std::string& portName);

// Opens the port `portName` at `speed` with every line setting made and both queues empty; says
// why not in `reason`.
std::unique_ptr<Win32SerialLine> OpenWin32Port(const std::string& portName, protocol::LineSpeed speed,
                                               std::string& reason);

// The window's LineOpener on Windows.
std::unique_ptr<dialog::SerialLine> OpenWin32SerialLine(const std::string& portName,
                                                        protocol::LineSpeed speed, std::string& reason);

} // namespace hq5n::win32
