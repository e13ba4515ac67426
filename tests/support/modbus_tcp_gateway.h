#pragma once

// The tests' own Modbus TCP gateway (modbus_tcp_gateway.py) in front of a device, on a loopback
// port the system picks, as the boxes plants put in front of a serial bus. Throws
// std::runtime_error when it cannot be started.

#include "support/ends_with_test.h"

#include <QByteArray>
#include <QList>

#include <QProcess>
#include <QString>

#include <stdexcept>
#include <string>

class ModbusTcpGateway {
  public:
    explicit ModbusTcpGateway(const std::string& device) {
        EndsWithTest(m_process);
        m_process.start("python3", {QStringLiteral(HQ5N_TEST_SUPPORT_DIR "/modbus_tcp_gateway.py"),
                                    QString::fromStdString(device), QStringLiteral("0")});
        const QList<QByteArray> ready = m_process.waitForStarted(5000) && m_process.waitForReadyRead(10000)
                                            ? m_process.readLine().trimmed().split(' ')
                                            : QList<QByteArray>();
        if (ready.size() != 2 || ready[0] != "ready")
            throw std::runtime_error("the Modbus TCP gateway did not start");
        m_port = static_cast<std::uint16_t>(ready[1].toUInt());
    }
    ~ModbusTcpGateway() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    QString Url() const { return "modbus-tcp://127.0.0.1:" + QString::number(m_port); }

  private:
    std::uint16_t m_port = 0;
    QProcess m_process;
};
