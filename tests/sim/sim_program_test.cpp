// hq5n-sim run as an operator runs it: a link to its device, a request over it, Ctrl-C.

#include "support/frames.h"

#include "version_number.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char** environ;

namespace {

struct Simulator {
    pid_t pid = -1;
    int out = -1; // its standard output
    int err = -1; // its standard error
};

// Starts the simulator with its output and error on two pipes. The caller owns the result: it
// reaps the pid with WaitForExit and closes out and err. When no pipe can be made, pid and both
// descriptors stay -1.
Simulator Spawn(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), HQ5N_SIM);
    // argv holds pointers into the strings of arguments, so the program name goes in first and the
    // vector must not change until posix_spawn has returned.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    int pipeFds[2];
    int errFds[2];
    if (pipe(pipeFds) != 0 || pipe(errFds) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errFds[1], STDERR_FILENO);
    // The child must not keep the read ends. If it did, its own copy would still count as a reader
    // after the test closes sim.out, and the simulator could not notice that its output is closed.
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, errFds[0]);
    Simulator sim;
    if (posix_spawn(&sim.pid, HQ5N_SIM, &actions, nullptr, argv.data(), environ) != 0)
        sim.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write ends closed, a read meets the end of file once the child has exited,
    // instead of waiting out its timeout.
    close(pipeFds[1]);
    close(errFds[1]);
    sim.out = pipeFds[0];
    sim.err = errFds[0];
    return sim;
}

// Reads until a newline or `timeoutMs` without data.
std::string ReadLine(int fd, int timeoutMs) {
    std::string line;
    char c = 0;
    pollfd ready = {fd, POLLIN, 0};
    // The timeout runs anew for each byte, not for the whole line. Reading single bytes leaves
    // what follows the newline in the pipe for the next call. An empty result can mean an empty
    // line, a timeout or the end of the output.
    while (poll(&ready, 1, timeoutMs) > 0 && read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

// Plays the master on the line: sends the request and gathers the reply until replyLength bytes
// are there, 2 s pass without data, or a read fails. A short reply is returned as it is, so the
// caller checks the length or content.
Bytes Exchange(const std::string& path, const Bytes& request, std::size_t replyLength) {
    // O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
    termios line{};
    tcgetattr(fd, &line);
    // Without raw mode the terminal would wait for a line end before handing over bytes, and would
    // treat some byte values of a binary frame as control characters.
    cfmakeraw(&line);
    cfsetspeed(&line, B9600);
    tcsetattr(fd, TCSANOW, &line);
    EXPECT_EQ(write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    Bytes reply;
    std::array<std::uint8_t, 64> chunk{};
    pollfd ready = {fd, POLLIN, 0};
    while (reply.size() < replyLength && poll(&ready, 1, 2000) > 0) {
        const ssize_t n = read(fd, chunk.data(), chunk.size());
        if (n <= 0)
            break;
        reply.insert(reply.end(), chunk.begin(), chunk.begin() + n);
    }
    close(fd);
    return reply;
}

// The exit code, or -1 when the program was killed or is still running after 10 s.
int WaitForExit(pid_t pid) {
    int status = 0;
    for (int tries = 0; tries < 1000; ++tries) {
        // WNOHANG returns 0 while the child still runs, so the loop polls 1000 times, 10 ms apart,
        // which makes the 10 s.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    // The killed child still has to be reaped, or it would stay as a zombie.
    waitpid(pid, &status, 0);
    return -1;
}

std::string Target(const std::string& link) {
    // readlink writes no terminating zero. The zeroed array and the one byte held back supply it,
    // even for a target that fills the buffer.
    std::array<char, 256> target{};
    return readlink(link.c_str(), target.data(), target.size() - 1) > 0 ? std::string(target.data()) : "";
}

bool Exists(const std::string& path) {
    // lstat looks at the link itself, so a link left behind still counts when the device it points
    // to is gone.
    struct stat entry {};
    return lstat(path.c_str(), &entry) == 0;
}

TEST(SimProgram, ServesOnItsLinkUntilStopped) {
    const std::string link = testing::TempDir() + "hq5n-sim-test-link";
    // A link left by an earlier run that was cut short must not decide this one.
    unlink(link.c_str());
    Simulator sim = Spawn({"--link", link, "--station", "3", "--set", "unit=5"});
    // A pid of -1 must not reach the kill below, where it would name every process the test may
    // signal.
    ASSERT_GT(sim.pid, 0);
    const std::string device = ReadLine(sim.out, 5000);
    EXPECT_EQ(device.rfind("/dev/pts/", 0), 0u) << device;

    std::array<char, 256> target{};
    ASSERT_GT(readlink(link.c_str(), target.data(), target.size() - 1), 0);
    EXPECT_EQ(std::string(target.data()), device);

    // The reply has 7 bytes: station, function, byte count, two data bytes and two of CRC. The
    // unit code 5 set above comes in the first data byte, followed by 00.
    EXPECT_EQ(ToHex(Exchange(link, WithCrc("03 03 00 20 00 01"), 7)), ToHex(WithCrc("03 03 02 05 00")));

    kill(sim.pid, SIGINT);
    EXPECT_EQ(WaitForExit(sim.pid), 0);
    struct stat gone {};
    EXPECT_NE(lstat(link.c_str(), &gone), 0) << "the link is removed on exit";
    close(sim.out);
    close(sim.err);
}

TEST(SimProgram, OneSimulatorALinkAndItRemovesOnlyItsOwn) {
    const std::string link = testing::TempDir() + "hq5n-sim-test-owned";
    unlink(link.c_str());
    Simulator first = Spawn({"--link", link});
    const std::string device = ReadLine(first.out, 5000);
    // The second simulator may start only once the first one holds the link, which this line makes
    // sure of.
    ASSERT_EQ(Target(link), device);

    Simulator second = Spawn({"--link", link});
    EXPECT_EQ(WaitForExit(second.pid), 1);
    // The message can be read after the exit, because a pipe keeps what was written until its read
    // end is closed.
    EXPECT_NE(ReadLine(second.err, 1000).find("another hq5n-sim"), std::string::npos);
    EXPECT_EQ(Target(link), device) << "the first one's link stays";

    unlink(link.c_str());
    ASSERT_EQ(symlink("/dev/null", link.c_str()), 0); // someone else took the name meanwhile
    kill(first.pid, SIGTERM);
    EXPECT_EQ(WaitForExit(first.pid), 0);
    EXPECT_EQ(Target(link), "/dev/null");
    unlink(link.c_str());
    for (const Simulator& sim : {first, second}) {
        close(sim.out);
        close(sim.err);
    }
}

TEST(SimProgram, HangUpOrAClosedOutputEndItCleanly) {
    for (const bool hangUp : {true, false}) {
        SCOPED_TRACE(hangUp ? "SIGHUP" : "output closed");
        const std::string link = testing::TempDir() + "hq5n-sim-test-hup";
        Simulator sim = Spawn({"--link", link});
        ASSERT_FALSE(ReadLine(sim.out, 5000).empty());
        // Two ways to lose the operator: the hang-up signal, or an output pipe that no longer has
        // a reader. Both must give exit code 0 and remove the link.
        if (hangUp)
            kill(sim.pid, SIGHUP);
        else
            close(sim.out);
        EXPECT_EQ(WaitForExit(sim.pid), 0);
        EXPECT_FALSE(Exists(link)) << "the link is removed";
        // In the other case sim.out is closed already, and its number could by now belong to
        // another descriptor.
        if (hangUp)
            close(sim.out);
        close(sim.err);
    }
}

TEST(SimProgram, TracesFramesAndPacesRepliesAtTheLineRate) {
    const std::string link = testing::TempDir() + "hq5n-sim-test-pace";
    Simulator sim = Spawn({"--link", link, "--pace", "--trace", "--fixed"});
    ASSERT_FALSE(ReadLine(sim.out, 5000).empty());
    // 0x11 asks for 17 registers, so the reply has 3 bytes of header, 34 of data and 2 of CRC, 39
    // in all.
    const Bytes request = WithCrc("01 03 00 00 00 11");
    // The time also covers opening the port and sending the request, so it serves as a lower bound
    // only.
    const auto start = std::chrono::steady_clock::now();
    const Bytes reply = Exchange(link, request, 39);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(reply.size(), 39u);
    // 39 bytes of 10 bits at 9600 bit/s take 40.6 ms on a real line.
    EXPECT_GE(took, std::chrono::milliseconds(40));
    const std::string received = ReadLine(sim.err, 2000);
    const std::string sent = ReadLine(sim.err, 2000);
    EXPECT_NE(received.find("Z < " + ToHex(request)), std::string::npos) << received;
    EXPECT_NE(sent.find("Z > " + ToHex(reply)), std::string::npos) << sent;
    kill(sim.pid, SIGINT);
    EXPECT_EQ(WaitForExit(sim.pid), 0);
    close(sim.out);
    close(sim.err);
}

TEST(SimProgram, SaysItsVersion) {
    Simulator sim = Spawn({"--version"});
    ASSERT_GT(sim.pid, 0);
    EXPECT_EQ(ReadLine(sim.out, 5000), "hq5n-sim " HQ5N_VERSION);
    EXPECT_EQ(WaitForExit(sim.pid), 0);
    close(sim.out);
    close(sim.err);
}

// The usage ends with the unit codes that --set unit= takes.
TEST(SimProgram, HelpListsTheUnitCodes) {
    Simulator sim = Spawn({"--help"});
    ASSERT_GT(sim.pid, 0);
    std::string last;
    // The count only bounds the loop. Once the program has ended, ReadLine returns an empty string
    // at once, and skipping empty lines keeps the last line with text.
    for (int i = 0; i < 200; ++i)
        if (const std::string line = ReadLine(sim.out, 5000); !line.empty())
            last = line;
    EXPECT_EQ(last, "Unit codes: 0 m3/h, 1 m3/m, 2 l/h, 3 l/m, 4 t/h, 5 t/m, 6 kg/h, 7 kg/m");
    EXPECT_EQ(WaitForExit(sim.pid), 0);
    close(sim.out);
    close(sim.err);
}

TEST(SimProgram, RefusesWrongOptions) {
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--station", "0"},
                                                      {"--station", "2,2"},
                                                      {"--baud", "19200"},
                                                      {"--fault", "melted"},
                                                      {"--set", "flow=1"},
                                                      {"--set", "unit=x"},
                                                      {"--what"}}) {
        Simulator sim = Spawn(arguments);
        ASSERT_GT(sim.pid, 0);
        // Wrong options give 2, apart from the 1 that a link already in use gives.
        EXPECT_EQ(WaitForExit(sim.pid), 2) << arguments[0];
        close(sim.out);
        close(sim.err);
    }
}

} // namespace
