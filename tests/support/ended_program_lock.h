#pragma once

// What a serial program that has ended leaves behind, for the tests of stale locks: the UUCP lock
// file of a device, and the number of a process that is gone.

#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// /var/lock/LCK..pts_3 for /dev/pts/3, as Qt Serial Port and the reader name it.
inline std::string LockFileOf(const std::string& device) {
    std::string name = device.substr(5);
    for (char& c : name)
        if (c == '/')
            c = '_';
    return "/var/lock/LCK.." + name;
}

// The id of a child that has run and been reaped: no process has it now.
inline pid_t EndedProcess() {
    const pid_t ended = fork();
    if (ended == 0)
        _exit(0);
    waitpid(ended, nullptr, 0);
    return ended;
}
