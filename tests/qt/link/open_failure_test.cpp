#include "dialog/link_texts.h"
#include "posix/port_name.h"
#include "qt/link/qt_line.h"
#include "support/link_fixture.h"

#include <QSerialPort>

#include <QFile>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace hq5n::dialog;
using hq5n::protocol::FailureKind;
using hq5n::protocol::LineSpeed;

namespace {

class OpenFailureTest : public LinkFixture {
  protected:
    // The notice of a failed open: its fixed first line, then what is wrong.
    QString FailedOpen() {
        EXPECT_EQ(link.OpenPort(), 0);
        EXPECT_EQ(g_bPortOpen, 0);
        EXPECT_EQ(g_bSent, 0);
        const QStringList texts = notices.Take();
        EXPECT_EQ(texts.size(), 1);
        const QStringList lines = texts.value(0).split('\n');
        EXPECT_EQ(lines.value(0), Error(kPortOpenFailedText));
        return lines.value(1);
    }
};

// What is wrong, in the operator's words, and of what kind: a port that is not there may come, one
// that is no serial port, or is someone's console, never will.
TEST_F(OpenFailureTest, TellsWhatIsWrong) {
    const struct {
        const char* port;
        const char* says;
        FailureKind kind;
    } rows[] = {
        {"/dev/hq5n-no-such-port", "设备 /dev/hq5n-no-such-port 不存在", FailureKind::Missing},
        {"hq5n-no-such-port", "设备 /dev/hq5n-no-such-port 不存在", FailureKind::Missing},
        {"/dev/null", "/dev/null 不是串口设备", FailureKind::Invalid},
        {"/tmp", "/tmp 不是串口设备", FailureKind::Invalid},
        // Someone's screen and keyboard, whoever runs us: refused before they are opened or set.
        {"/dev/console", "/dev/console 是系统控制台", FailureKind::Invalid},
        {"tty0", "/dev/tty0 是系统控制台", FailureKind::Invalid},
        {"/dev/tty", "/dev/tty 是本程序所在的终端", FailureKind::Invalid},
        {" tty ", "/dev/tty 是本程序所在的终端", FailureKind::Invalid},
    };
    for (const auto& row : rows) {
        g_strPort = row.port;
        EXPECT_TRUE(FailedOpen().startsWith(QString::fromUtf8(row.says))) << row.port;
        const hq5n::line::Opened opened =
            hq5n::qt::QtLineOpener(hq5n::posix::kStandardPortDir)(row.port, LineSpeed::Bps9600);
        ASSERT_FALSE(opened) << row.port;
        EXPECT_EQ(opened.Error().kind, row.kind) << row.port;
    }
}

TEST_F(OpenFailureTest, PortInUseByAnotherProgram) {
    StartSimulator();
    QSerialPort other;
    other.setPortName(QString::fromStdString(g_strPort));
    ASSERT_TRUE(other.open(QIODevice::ReadWrite));
    g_bSent = 1;
    EXPECT_TRUE(FailedOpen().contains(QStringLiteral("正被其他程序占用")));
    other.close();
    EXPECT_EQ(link.OpenPort(), 1) << "free again";
}

// The notice an operator without rights gets: the superuser opens anything, so that operator is
// played by a child process running as nobody.
QStringList OpenAsNobody() {
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            _exit(1);
        RecordingNotices childNotices;
        PortOperations childLink(childNotices, QtLineOpener(hq5n::posix::kStandardPortDir));
        childLink.OpenPort();
        const QByteArray text = childNotices.texts.join('\n').toUtf8();
        (void)!write(pipeFds[1], text.constData(), static_cast<std::size_t>(text.size()));
        _exit(0);
    }
    close(pipeFds[1]);
    QByteArray text;
    char chunk[512];
    for (ssize_t n; (n = read(pipeFds[0], chunk, sizeof chunk)) > 0;)
        text.append(chunk, n);
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return QString::fromUtf8(text).split('\n');
}

TEST_F(OpenFailureTest, PermissionAdviceNamesOnlyAGroupThatGrantsAccess) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs the superuser to hand the device to other owners";
    const group* dialout = getgrnam("dialout");
    ASSERT_NE(dialout, nullptr);
    StartSimulator();
    const std::string command = "sudo usermod -aG dialout $USER";

    ASSERT_EQ(chown(g_strPort.c_str(), 0, dialout->gr_gid), 0);
    ASSERT_EQ(chmod(g_strPort.c_str(), 0660), 0);
    QStringList lines = OpenAsNobody();
    EXPECT_EQ(lines.value(0), Error(kPortOpenFailedText));
    EXPECT_TRUE(lines.value(1).startsWith(QString::fromStdString("没有权限使用 " + g_strPort)))
        << lines.join('\n').toStdString();
    EXPECT_EQ(lines.value(2), QString::fromStdString(command)) << "the command on a line of its own";

    ASSERT_EQ(chown(g_strPort.c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(g_strPort.c_str(), 0600), 0);
    lines = OpenAsNobody();
    EXPECT_TRUE(lines.join('\n').contains(QStringLiteral("也没有哪个组可以读写它")))
        << lines.join('\n').toStdString();
    EXPECT_FALSE(lines.join('\n').contains(QStringLiteral("usermod"))) << "joining root's group is no advice";
}

TEST_F(OpenFailureTest, SystemErrorsAreSaidInChinese) {
    g_strPort = "/dev/" + std::string(300, 'x');
    EXPECT_EQ(FailedOpen(), QString::fromStdString(g_strPort) + QStringLiteral(":文件名过长"));
}

// A program that had the device open before us, without the lock file: the port opens, as the
// device does, but the program gets no request of ours while it holds the device, and is named by
// its full name; once it has let go, the same open port reads the transmitter.
TEST_F(OpenFailureTest, AProgramHoldingTheDeviceGetsNoRequestAndIsNamedByItsFullName) {
    StartSimulator();
    const std::string device = g_strPort;
    // Held by a program whose name is longer than the kernel's 15-character process name, under
    // another name for the device.
    const std::string program = testing::TempDir() + "hq5n-long-holder-name";
    const std::string alias = testing::TempDir() + "hq5n-holder-alias";
    unlink(program.c_str());
    unlink(alias.c_str());
    ASSERT_TRUE(QFile::copy("/bin/sleep", QString::fromStdString(program)));
    ASSERT_EQ(symlink(device.c_str(), alias.c_str()), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        const int fd = ::open(alias.c_str(), O_RDWR | O_NOCTTY);
        dup2(fd, 7);
        execl(program.c_str(), program.c_str(), "30", static_cast<char*>(nullptr));
        _exit(1);
    }
    const QString fdLink = QStringLiteral("/proc/%1/fd/7").arg(holder);
    for (int tries = 0; tries < 200 && QFile::symLinkTarget(fdLink).isEmpty(); ++tries)
        usleep(10000);
    const QString named = QStringLiteral("hq5n-long-holder-name(进程 %1)").arg(holder);

    g_strPort = alias;
    ASSERT_EQ(link.OpenPort(), 1) << notices.Take().join('\n').toStdString();
    notices.Take();
    // The first request goes out while the holder is looked for; its reply is nobody's value.
    g_nQueryKind = QK_UNIT;
    ASSERT_EQ(link.SendFrame(BuildRequest(), 8), 8);
    notices.Take();
    EXPECT_EQ(link.ReadReply(g_ReplyBuffer.data(), static_cast<int>(g_ReplyBuffer.size())), 0);
    QStringList said = notices.Take();
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said[0].contains(named)) << said[0].toStdString();
    // No request after it while the holder is there.
    EXPECT_EQ(link.SendFrame(BuildRequest(), 8), 0);
    said = notices.Take();
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said[0].contains(named)) << said[0].toStdString();
    EXPECT_EQ(g_bSent, 0);

    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    notices.Take();
    const int read = Query(QK_UNIT);
    ASSERT_GT(read, 0) << "free again once it is gone: " << notices.texts.join('\n').toStdString();
    EXPECT_EQ(Decode(read), "");
    EXPECT_EQ(g_strUnit, "kg/m");
    unlink(program.c_str());
    unlink(alias.c_str());
}

} // namespace
