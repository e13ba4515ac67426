#pragma once

// A process of its own that holds files open, as another program on the machine does, for a test
// or a benchmark to search through.

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// Forks a child that raises its open-file limit as far as it may, opens what `hold` opens (true
// when all of it could be), and then does `meanwhile` over and over, or nothing, until it is
// killed. Its pid once it holds what it should; -1 when it could not.
inline pid_t StartHolding(const std::function<bool()>& hold, const std::function<void()>& meanwhile = {}) {
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
        const bool held = hold();
        (void)!write(ready[1], &held, sizeof held);
        while (!meanwhile)
            pause();
        for (;;)
            meanwhile();
    }
    bool held = false;
    if (child > 0)
        (void)!read(ready[0], &held, sizeof held);
    ::close(ready[0]);
    ::close(ready[1]);
    if (child > 0 && !held) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    return held ? child : -1;
}

inline void StopHolding(pid_t holder) {
    if (holder <= 0)
        return; // none started: -1 would name every process
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
}
