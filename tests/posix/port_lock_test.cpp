// The reader's line and the window's serial port library keep each other out of a device, both
// ways, and neither is kept out by the lock of a program that has died.

#include "posix/posix_line.h"
#include "support/ended_program_lock.h"
#include "support/pseudo_terminal.h"

#include <QSerialPort>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

using namespace hq5n::posix;
using namespace hq5n::protocol;

namespace {

class PortLockTest : public ::testing::Test {
  protected:
    void TearDown() override {
        ::close(pty.slave);
        ::close(pty.master);
    }

    bool QtOpens() {
        QSerialPort port(QString::fromStdString(pty.path));
        const bool opened = port.open(QIODevice::ReadWrite);
        port.close();
        return opened;
    }

    PseudoTerminal pty = OpenPseudoTerminal();
};

TEST_F(PortLockTest, TheReaderAndTheWindowExcludeEachOther) {
    PosixLine line;
    ASSERT_TRUE(line.Open(pty.path, LineSpeed::Bps9600));
    EXPECT_FALSE(QtOpens()) << "the reader's lock keeps the serial port library out";
    line.Close();
    EXPECT_TRUE(QtOpens()) << "and goes with the line";

    QSerialPort window(QString::fromStdString(pty.path));
    ASSERT_TRUE(window.open(QIODevice::ReadWrite));
    EXPECT_FALSE(line.Open(pty.path, LineSpeed::Bps9600)) << "the library's lock keeps the reader out";
    window.close();
    EXPECT_TRUE(line.Open(pty.path, LineSpeed::Bps4800));
}

// A pseudo-terminal outlives the reader's descriptor: left exclusive, it would refuse every later
// program but root's.
TEST_F(PortLockTest, TheDeviceIsExclusiveOnlyWhileTheLineIsOpen) {
    const auto exclusive = [this] {
        int flag = -1;
        return ioctl(pty.slave, TIOCGEXCL, &flag) == 0 ? flag : -1;
    };
    PosixLine line;
    ASSERT_TRUE(line.Open(pty.path, LineSpeed::Bps9600));
    EXPECT_EQ(exclusive(), 1);
    line.Close();
    EXPECT_EQ(exclusive(), 0);
}

TEST_F(PortLockTest, AnotherNameForTheSameDeviceIsNoWayIn) {
    const std::string alias = ::testing::TempDir() + "hq5n-port-alias";
    std::filesystem::remove(alias);
    std::filesystem::create_symlink(pty.path, alias);
    PosixLine first;
    ASSERT_TRUE(first.Open(alias, LineSpeed::Bps9600));
    PosixLine second;
    EXPECT_FALSE(second.Open(pty.path, LineSpeed::Bps9600));
    std::filesystem::remove(alias);
}

// A reader killed with its line open leaves its lock file behind; its process is gone, so the
// next program takes the device, whichever it is.
TEST_F(PortLockTest, TheLockOfADeadProgramIsTakenOver) {
    // Held open here, the device would count as another program's in the child.
    ::close(std::exchange(pty.slave, -1));
    for (const bool qtAfter : {false, true}) {
        SCOPED_TRACE(qtAfter ? "the serial port library after" : "the reader after");
        const pid_t child = fork();
        if (child == 0) {
            PosixLine line;
            _exit(line.Open(pty.path, LineSpeed::Bps9600) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_EQ(WEXITSTATUS(status), 0) << "the child had the line";
        if (qtAfter) {
            EXPECT_TRUE(QtOpens());
        } else {
            PosixLine line;
            EXPECT_TRUE(line.Open(pty.path, LineSpeed::Bps9600));
        }
    }
}

// Locks other programs left: one with nothing in it, and one in the old form of a process id alone,
// whose process is gone, hold nothing; a live process's holds the device.
TEST_F(PortLockTest, AnEmptyOrDeadLockIsTakenOverAndSaidAndALiveOneIsNot) {
    ::close(std::exchange(pty.slave, -1));
    const std::filesystem::path lock = LockFileOf(pty.path);
    if (access("/var/lock", W_OK) != 0)
        GTEST_SKIP() << "/var/lock is not ours to write";
    const pid_t dead = EndedProcess();
    // What is taken over is said, with the process that left it where the lock names one.
    const std::string takenOver = "的锁文件 " + lock.string() + " 是已经结束的程序";
    const struct {
        const char* name;
        std::string contents;
        bool opens;
        std::string said;
    } rows[] = {
        {"empty", "", true, takenOver + "留下的,已接管"},
        {"a dead process's id alone", "      " + std::to_string(dead) + "\n", true,
         takenOver + "(进程 " + std::to_string(dead) + ")留下的,已接管"},
        {"a live process's id alone", std::to_string(getppid()) + "\n", false, ""},
        {"none", "", true, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (std::string_view(row.name) != "none") {
            std::ofstream out(lock);
            out << row.contents;
        }
        PosixLine line;
        EXPECT_EQ(static_cast<bool>(line.Open(pty.path, LineSpeed::Bps9600)), row.opens);
        if (row.said.empty())
            EXPECT_EQ(line.OpenNote(), "");
        else
            EXPECT_NE(line.OpenNote().find(row.said), std::string::npos) << line.OpenNote();
        line.Close();
        std::filesystem::remove(lock);
    }
}

// A dead program's lock that this user may not remove (root's, in the sticky lock folder) keeps
// every program out for good: the failure says so, and how to remove it, never "in use".
TEST_F(PortLockTest, ADeadProgramsLockThisUserCannotRemoveIsSaidWithItsRemedy) {
    const std::string lock = LockFileOf(pty.path);
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to leave a lock another user cannot remove";
    const pid_t dead = EndedProcess();
    {
        std::ofstream out(lock);
        out << "      " << dead << "\n";
    }
    int said[2];
    ASSERT_EQ(pipe(said), 0);
    const pid_t user = fork();
    if (user == 0) {
        close(said[0]);
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        const hq5n::line::Opened opened = OpenPosixLine(pty.path, LineSpeed::Bps9600);
        const std::string reason = opened ? std::string() : opened.Reason();
        (void)!write(said[1], reason.data(), reason.size());
        _exit(opened ? 1 : 0);
    }
    close(said[1]);
    std::string reason;
    char buffer[512];
    for (ssize_t n; (n = read(said[0], buffer, sizeof buffer)) > 0;)
        reason.append(buffer, static_cast<std::size_t>(n));
    close(said[0]);
    int status = 0;
    waitpid(user, &status, 0);
    std::filesystem::remove(lock);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 2) << "could not become another user";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "opened past another user's lock";
    EXPECT_NE(reason.find("的锁文件 " + lock + " 是已经结束的程序(进程 " + std::to_string(dead) + ")留下的"),
              std::string::npos)
        << reason;
    EXPECT_NE(reason.find("sudo rm " + lock), std::string::npos) << reason;
    EXPECT_EQ(reason.find("占用"), std::string::npos) << reason;
}

// Between its end and its parent's wait a process still has its number, but no program.
TEST_F(PortLockTest, TheLockOfAProgramThatHasEndedButIsNotYetReapedIsTakenOver) {
    ::close(std::exchange(pty.slave, -1));
    const pid_t child = fork();
    if (child == 0) {
        PosixLine line;
        if (!line.Open(pty.path, LineSpeed::Bps9600))
            _exit(1);
        kill(getpid(), SIGKILL);
    }
    siginfo_t ended{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOWAIT), 0);
    ASSERT_EQ(ended.si_code, CLD_KILLED) << "the child had the line";
    PosixLine line;
    EXPECT_TRUE(line.Open(pty.path, LineSpeed::Bps9600));
    waitpid(child, nullptr, 0);
}

} // namespace
