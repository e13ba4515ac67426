#pragma once

#include "link/notices.h"
#include "link/serial_link.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <string>
#include <vector>

struct Reading {
    QDateTime time; // UTC, when the request went out
    int kind;
    std::vector<std::pair<int, std::string>> values; // single-value kind and its text, in kind order
    QString error;                                   // empty when the reading succeeded

    bool Succeeded() const { return error.isEmpty(); }
};

// Reads the transmitter through the link as the window does, but finishes as soon as a whole reply
// is in rather than after a fixed wait.
class TransmitterReader {
  public:
    TransmitterReader(int station, std::chrono::milliseconds timeout);

    // Opens the port named by g_strPort at g_strBaud; the reason when it cannot.
    QString Open();
    Reading Read(int kind);

  private:
    // Keeps the latest error notice, which becomes the reading's error; the others say nothing a
    // script needs.
    class LastError : public Notices {
      public:
        void error(const QString& text) override { latest = text; }
        void information(const QString&) override {}
        QString latest;
    };

    LastError m_notices;
    SerialLink m_link{m_notices};
    int m_station;
    std::chrono::milliseconds m_timeout;
};
