#pragma once

// A server a test starts ends with the test program, however that ends: a failed assertion runs the
// helper's destructor, a crash or a kill does not, and the server would stay on its port.

#include <QProcess>

#include <csignal>
#include <sys/prctl.h>

inline void EndsWithTest(QProcess& process) {
    process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
}
