#pragma once

// hq5n-query serving its line to Modbus TCP clients on a loopback port the system picks
// (--serve modbus-tcp://0, or where the test says), as a test's own process: started with the test's
// arguments, ended as Ctrl-C would end it, or left to end a poll by itself.

#include "support/ends_with_test.h"
#include "support/program_outcome.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <csignal>
#include <cstdint>

class ServingReader {
  public:
    explicit ServingReader(const QStringList& arguments,
                           const QString& at = QStringLiteral("modbus-tcp://0")) {
        EndsWithTest(m_process);
        m_process.start(QStringLiteral(HQ5N_QUERY), arguments + QStringList{"--serve", at});
        QElapsedTimer clock;
        clock.start();
        const QRegularExpression served("served at (modbus-tcp://(?:[0-9.]+|\\[[0-9a-f:]+\\]):(\\d+))");
        while (m_port == 0 && clock.elapsed() < 20000 && m_process.state() != QProcess::NotRunning) {
            m_process.waitForReadyRead(100);
            m_err += QString::fromUtf8(m_process.readAllStandardError());
            if (const auto match = served.match(m_err); match.hasMatch()) {
                m_url = match.captured(1);
                m_port = static_cast<std::uint16_t>(match.captured(2).toUInt());
            }
        }
    }
    ~ServingReader() { End(); }

    // 0 when it did not come to serve; then Err() says why.
    std::uint16_t Port() const { return m_port; }
    const QString& Err() const { return m_err; }
    QString Url() const { return m_url; }
    qint64 Pid() const { return m_process.processId(); }

    // Stops it as Ctrl-C would, or waits for a poll that ends by itself.
    Outcome End(bool interrupt = true) {
        if (m_process.state() != QProcess::NotRunning) {
            if (interrupt)
                ::kill(static_cast<pid_t>(m_process.processId()), SIGINT);
            Ended(m_process, 60000);
        }
        m_err += QString::fromUtf8(m_process.readAllStandardError());
        m_out += QString::fromUtf8(m_process.readAllStandardOutput());
        return {m_process.exitCode(), m_out.split('\n', Qt::SkipEmptyParts), m_err};
    }

  private:
    QProcess m_process;
    QString m_err;
    QString m_out;
    QString m_url;
    std::uint16_t m_port = 0;
};
