#pragma once

// hq5n-query run as a script runs it: to its end, its output collected.

#include "support/program_outcome.h"

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

inline Outcome Query(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(HQ5N_QUERY), arguments);
    EXPECT_TRUE(process.waitForFinished(60000));
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    return {process.exitCode(), out.split('\n', Qt::SkipEmptyParts),
            QString::fromUtf8(process.readAllStandardError())};
}
