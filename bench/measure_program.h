#pragma once

// A program run to its end as a script runs it, with what it cost: wall time, CPU time, peak RSS.

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

struct Run {
    rusage usage{};
    double wallMs = 0;
    std::string out;
    int status = -1; // as waitpid gives it

    bool Succeeded() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
};

// Runs a program to its end, or until `stopAfter` ms have passed and it is sent SIGINT. Its output
// is collected, or with `discard` written to /dev/null, as a log goes to a file: a pipe would wake
// its reader at every line, and one read only at the end would stall the writer.
inline Run Measure(const std::vector<std::string>& command, int stopAfterMs = -1, bool discard = false) {
    const auto start = std::chrono::steady_clock::now();
    int out[2];
    if (pipe(out) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(discard ? null : out[1], STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        std::vector<char*> argv;
        for (const std::string& argument : command)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    if (stopAfterMs >= 0) {
        usleep(static_cast<useconds_t>(stopAfterMs) * 1000);
        kill(child, SIGINT);
    }
    Run run;
    char chunk[65536];
    for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;)
        run.out.append(chunk, static_cast<std::size_t>(n));
    close(out[0]);
    wait4(child, &run.status, 0, &run.usage);
    run.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return run;
}

inline double CpuMs(const rusage& usage) {
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}
