#pragma once

// socat's virtual serial port, the common one on Linux: a pseudo-terminal of socat's own, linked
// as `Port()` in a folder of the test's, relayed to a device; socat holds both ends of it.

#include "support/ends_with_test.h"
#include "support/wait_for.h"

#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <string>

class SocatRelay {
  public:
    explicit SocatRelay(const std::string& device) {
        EndsWithTest(m_process);
        m_process.start("socat", {"pty,link=" + Port() + ",raw,echo=0",
                                  "open:" + QString::fromStdString(device) + ",raw,echo=0"});
        m_ready = WaitFor([this] { return QFileInfo::exists(Port()); }, std::chrono::seconds(2));
    }
    ~SocatRelay() {
        m_process.terminate();
        m_process.waitForFinished();
    }

    QString Port() const { return m_dir.filePath("ttyV0"); }
    // socat is installed and relays.
    bool Ready() const { return m_ready; }

  private:
    QTemporaryDir m_dir;
    QProcess m_process;
    bool m_ready = false;
};
