#pragma once

// ser2net serving a device on two loopback ports picked free at run time, as a serial device server
// on the plant's network would: raw TCP, and telnet with COM-port control (RFC 2217). Throws
// std::runtime_error when ser2net cannot be started.

#include <QProcess>
#include <QString>
#include <QStringList>

#include "support/loopback_port.h"

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>

class Ser2net {
  public:
    // `device` at 9600 bit/s 8N1 on the raw port; the telnet port's clients set the speed. By
    // default ser2net holds what the device sends until a few characters' time has passed without
    // more, as device servers pack data; `forwardAtOnce` sends each piece as it comes.
    explicit Ser2net(std::string device, bool forwardAtOnce = false)
        : m_device(std::move(device))
        , m_forwardAtOnce(forwardAtOnce)
        , m_raw(FreeLoopbackPort())
        , m_rfc2217(FreeLoopbackPort()) {
        Start();
    }
    ~Ser2net() { Stop(); }

    QString Raw() const { return "tcp://127.0.0.1:" + QString::number(m_raw); }
    QString Rfc2217() const { return "rfc2217://127.0.0.1:" + QString::number(m_rfc2217); }

    // The server gone, and every connection with it.
    void Stop() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    // Back on the same ports.
    void Start() {
        const QString device = QString::fromStdString(m_device);
        // -u: no lock file of its own, as the device is the simulator's pseudo-terminal.
        QStringList arguments = {"-n", "-u"};
        for (const auto& [accepter, port] :
             {std::pair<QString, std::uint16_t>{"tcp", m_raw}, {"telnet(rfc2217),tcp", m_rfc2217}}) {
            arguments << "-Y"
                      << "connection: &c" + QString::number(port) << "-Y"
                      << "  accepter: " + accepter + ",127.0.0.1," + QString::number(port) << "-Y"
                      << "  connector: serialdev," + device + ",9600n81,local";
            if (m_forwardAtOnce)
                arguments << "-Y"
                          << "  options:"
                          << "-Y"
                          << "    chardelay: false";
        }
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start("ser2net", arguments);
        if (!m_process.waitForStarted(5000))
            throw std::runtime_error("ser2net is not installed (scripts/test installs it)");
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!(Accepting(m_raw) && Accepting(m_rfc2217)) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!(Accepting(m_raw) && Accepting(m_rfc2217)))
            throw std::runtime_error("ser2net did not start listening");
        // The probes' connections must be over before a test's own is taken.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

  private:
    std::string m_device;
    bool m_forwardAtOnce;
    std::uint16_t m_raw;
    std::uint16_t m_rfc2217;
    QProcess m_process;
};
