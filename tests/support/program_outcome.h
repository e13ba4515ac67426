#pragma once

// How a program the test ran ended, and what it said.

#include <QProcess>
#include <QString>
#include <QStringList>

struct Outcome {
    int exitCode;
    QStringList out; // lines
    QString err;
};

// Whether `process` has ended, waiting up to `ms` for it: QProcess's own wait says false for a
// process that ended before it was called.
inline bool Ended(QProcess& process, int ms) {
    return process.state() == QProcess::NotRunning || process.waitForFinished(ms);
}
