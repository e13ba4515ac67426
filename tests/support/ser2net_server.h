#pragma once

// ser2net serving a device on two loopback ports picked free at run time, as a serial device server
// on the plant's network would: raw TCP, and telnet with COM-port control (RFC 2217). Throws
// std::runtime_error when ser2net cannot be started.

#include <QProcess>
#include <QString>
#include <QStringList>

#include "support/ends_with_test.h"
#include "support/loopback_port.h"
#include "support/wait_for.h"

#include <QDir>
#include <QFile>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>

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
        EndsWithTest(m_process);
        m_process.start("ser2net", arguments);
        if (!m_process.waitForStarted(5000))
            throw std::runtime_error("ser2net is not installed (scripts/test installs it)");
        if (!WaitFor([this] { return Listening(m_raw) && Listening(m_rfc2217); }, std::chrono::seconds(5)))
            throw std::runtime_error("ser2net did not start listening");
    }

    // ser2net lets the device go a moment after its client has left; until then a new client is
    // told, in plain text on the connection, that the device is in use.
    bool WaitUntilDeviceFree() const {
        return WaitFor([this] { return !HoldsDevice(); }, std::chrono::seconds(5));
    }

  private:
    bool HoldsDevice() const {
        const QString fds = QStringLiteral("/proc/%1/fd").arg(m_process.processId());
        for (const QString& fd : QDir(fds).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System))
            if (QFile::symLinkTarget(fds + '/' + fd).toStdString() == m_device)
                return true;
        return false;
    }

    std::string m_device;
    bool m_forwardAtOnce;
    std::uint16_t m_raw;
    std::uint16_t m_rfc2217;
    QProcess m_process;
};
