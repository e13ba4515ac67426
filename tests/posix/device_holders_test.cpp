// The search for programs that had a device open before us finds the device at any descriptor
// number of a process, however many files it holds, and leaves out the far end of a
// pseudo-terminal.

#include "posix/device_holders.h"
#include "support/holding_process.h"
#include "support/pseudo_terminal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace hq5n::posix;

namespace {

constexpr int kFar = -2;

struct Holding {
    const char* name;
    int files;       // /dev/null opened before the device
    int deviceFd;    // where the device is kept; -1: where it falls, kFar: as high as allowed
    bool withMaster; // keeps the pseudo-terminal's master too, as a relay does
    bool churns;     // opens and closes another file all the while
    bool named;
};

// A process that holds what `holding` says until it is killed; -1 if it could not.
pid_t Hold(const PseudoTerminal& pty, const Holding& holding) {
    const auto hold = [&] {
        // Only what the case says: the ends inherited from the test go.
        bool held = !holding.withMaster || dup(pty.master) >= 0;
        ::close(pty.master);
        ::close(pty.slave);
        for (int i = 0; i < holding.files; ++i)
            held = ::open("/dev/null", O_RDONLY) >= 0 && held;
        const int device = ::open(pty.path.c_str(), O_RDWR | O_NOCTTY);
        held = device >= 0 && held;
        // Well past the others, yet in the table a process of that many files has.
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        const int at = holding.deviceFd == kFar
                           ? static_cast<int>(std::min<rlim_t>(limit.rlim_cur - 1, 15000))
                           : holding.deviceFd;
        if (at >= 0)
            held = dup2(device, at) == at && ::close(device) == 0 && held;
        return held;
    };
    // Held half the time, so that the search meets it now open, now closed.
    const auto churn = [] {
        const int other = ::open("/dev/null", O_RDONLY);
        usleep(300);
        ::close(other);
        usleep(300);
    };
    return StartHolding(hold, holding.churns ? std::function<void()>(churn) : std::function<void()>());
}

TEST(DeviceHolders, FindTheDeviceWhereverAProcessKeepsIt) {
    const Holding cases[] = {
        {"a few files", 10, -1, false, false, true},
        {"thousands of files, the device after them", 3000, -1, false, false, true},
        {"the device far beyond the others", 1500, kFar, false, false, true},
        {"the same while other files come and go", 1500, kFar, false, true, true},
        {"the device among thousands, with its master", 3000, 2000, true, false, false},
        {"a few files and the master", 10, -1, true, false, false},
    };
    for (const Holding& holding : cases) {
        PseudoTerminal pty = OpenPseudoTerminal();
        const pid_t holder = Hold(pty, holding);
        ASSERT_GT(holder, 0) << holding.name;
        const std::string names = HolderNames(OtherHolders(pty.path));
        StopHolding(holder);
        ::close(pty.slave);
        ::close(pty.master);
        const std::string expected = "(进程 " + std::to_string(holder) + ")";
        EXPECT_EQ(names.find(expected) != std::string::npos, holding.named) << holding.name << ": " << names;
    }
}

// A machine of many ordinary programs, the search shared out among workers process by process:
// every holder among them is found, and they are named in the order of their pids.
TEST(DeviceHolders, EveryHolderAmongManyProcessesIsNamedInPidOrder) {
    PseudoTerminal pty = OpenPseudoTerminal();
    std::vector<pid_t> others;
    std::vector<pid_t> holders;
    for (int i = 0; i < 300; ++i) {
        const bool holds = i % 97 == 50; // three of them, far apart among the rest
        const Holding holding{"", 20, -1, false, false, true};
        const pid_t pid = holds ? Hold(pty, holding) : StartHolding([&pty] {
            ::close(pty.master);
            ::close(pty.slave);
            return ::open("/dev/null", O_RDONLY) >= 0;
        });
        ASSERT_GT(pid, 0);
        (holds ? holders : others).push_back(pid);
    }
    std::sort(holders.begin(), holders.end());
    std::string expected;
    for (const pid_t pid : holders)
        expected += (expected.empty() ? "" : "、") + std::string("(进程 ") + std::to_string(pid) + ")";
    std::string names = HolderNames(OtherHolders(pty.path));
    for (const pid_t pid : others)
        StopHolding(pid);
    for (const pid_t pid : holders)
        StopHolding(pid);
    ::close(pty.slave);
    ::close(pty.master);
    // The program's name before each pid is the test's own; only the pids and their order matter.
    std::string pids;
    for (std::size_t at = 0; (at = names.find("(进程 ", at)) != std::string::npos;) {
        const std::size_t end = names.find(')', at) + 1;
        pids += (pids.empty() ? "" : "、") + names.substr(at, end - at);
        at = end;
    }
    EXPECT_EQ(pids, expected) << names;
}

} // namespace

namespace {

// A process in a mount namespace of its own, as in a container or a chroot, whose devpts numbers
// its terminals from 0 again: it holds its own terminal of `index`, the name of `ours`. -1 where
// no namespace can be had (it needs root).
pid_t HoldSameNameElsewhere(const PseudoTerminal& ours, int index) {
    return StartHolding([&ours, index] {
        // Nothing of ours: the ends inherited from the test go.
        ::close(ours.master);
        ::close(ours.slave);
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("devpts", "/dev/pts", "devpts", 0, "newinstance,ptmxmode=0666") != 0 ||
            mount("/dev/pts/ptmx", "/dev/ptmx", nullptr, MS_BIND, nullptr) != 0)
            return false;
        std::vector<int> masters;
        int slave = -1;
        for (int made = 0; made <= index; ++made) {
            const int master = posix_openpt(O_RDWR | O_NOCTTY);
            if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
                return false;
            masters.push_back(master);
            if (made == index)
                slave = ::open(("/dev/pts/" + std::to_string(index)).c_str(), O_RDWR | O_NOCTTY);
        }
        // The masters in a process of their own, which ends with this one: this one keeps the
        // slave alone, as a program on that terminal does.
        if (fork() == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            for (;;)
                pause();
        }
        for (const int master : masters)
            ::close(master);
        return slave >= 0;
    });
}

} // namespace

TEST(DeviceHolders, AProgramOnATerminalOfTheSameNameInAnotherDevptsHoldsNothingOfOurs) {
    const PseudoTerminal pty = OpenPseudoTerminal();
    const int index = std::stoi(pty.path.substr(pty.path.find_last_of('/') + 1));
    const pid_t other = HoldSameNameElsewhere(pty, index);
    if (other < 0) {
        ::close(pty.master);
        ::close(pty.slave);
        GTEST_SKIP() << "no mount namespace here (needs root)";
    }
    EXPECT_TRUE(OtherHolders(pty.path).empty()) << HolderNames(OtherHolders(pty.path));
    kill(other, SIGKILL);
    waitpid(other, nullptr, 0);
    ::close(pty.master);
    ::close(pty.slave);
}
