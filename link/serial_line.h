#pragma once

#include <QSerialPort>
#include <QString>

#include <chrono>
#include <cstdint>

// One serial device opened for Modbus RTU: 8 data bits, no parity, one stop bit, no flow control,
// and never more input held than a reply can use.
class SerialLine {
  public:
    // The most input kept at once; what comes beyond it waits in the driver's queue, which is
    // bounded too, so a device that babbles cannot grow the program.
    static constexpr int kInputLimit = 512;

    SerialLine();

    // Opens the device behind `path` at 4800 or 9600 bit/s, with every line setting made and both
    // queues empty.
    bool Open(const QString& path, bool at4800);
    // Clears both queues and releases the device.
    void Close();
    bool IsOpen() const { return m_port.isOpen(); }
    // True, and the device released, when it has gone away (adapter unplugged, far end closed).
    bool CloseIfGone();
    // The device's file descriptor, for a program that runs no event loop and reads it directly.
    int Handle() const { return static_cast<int>(m_port.handle()); }

    // The bytes waiting, taken from the driver up to kInputLimit; nothing is read away.
    int Queued();
    int Read(std::uint8_t* buffer, int maximum);
    // Everything waiting, ours and the driver's: what came before a request is never its reply.
    void DiscardInput();
    // Sends the whole frame within a second, or leaves nothing of it to go out later.
    bool Write(const std::uint8_t* frame, int length);

  private:
    QSerialPort m_port;
};
