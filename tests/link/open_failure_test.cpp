/*
 * Makes a serial port fail to open in several ways and checks the notice the operator gets. The
 * port is named through the global g_strPort, the attempt runs through the fixture's link, and the
 * notices it raised are then taken from the fixture and split into lines. A missing device, a path
 * that is no serial port, a port held by another program and a lack of rights are told apart by
 * the second line.
 */
#include "link/link_texts.h"
#include "support/link_fixture.h"

#include <QSerialPort>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
        // value() gives an empty string for an entry that is not there, so a missing notice or
        // line fails a comparison instead of running past the end of the list.
        const QStringList lines = texts.value(0).split('\n');
        EXPECT_EQ(lines.value(0), Error(kPortOpenFailedText));
        return lines.value(1);
    }
};

TEST_F(OpenFailureTest, TellsWhatIsWrong) {
    // A name without a directory is looked for under /dev, so the first two rows expect the same
    // sentence.
    const struct {
        const char* port;
        const char* says;
    } rows[] = {
        {"/dev/hq5n-no-such-port", "设备 /dev/hq5n-no-such-port 不存在"},
        {"hq5n-no-such-port", "设备 /dev/hq5n-no-such-port 不存在"},
        {"/dev/null", "/dev/null 不是串口设备"},
        {"/tmp", "/tmp 不是串口设备"},
    };
    for (const auto& row : rows) {
        g_strPort = row.port;
        EXPECT_TRUE(FailedOpen().startsWith(QString::fromUtf8(row.says))) << row.port;
    }
}

TEST_F(OpenFailureTest, PortInUseByAnotherProgram) {
    StartSimulator();
    QSerialPort other;
    other.setPortName(QString::fromStdString(g_strPort));
    ASSERT_TRUE(other.open(QIODevice::ReadWrite));
    // Set beforehand, so that the check for 0 in FailedOpen shows the failed attempt clearing it.
    g_bSent = 1;
    EXPECT_TRUE(FailedOpen().contains(QStringLiteral("正被其他程序占用")));
    other.close();
    EXPECT_EQ(link.OpenPort(), 1) << "free again";
}

TEST_F(OpenFailureTest, PermissionDeniedNamesTheGroupToJoin) {
    StartSimulator();
    if (geteuid() != 0) {
        ASSERT_EQ(chmod(g_strPort.c_str(), 0), 0);
        const QString reason = FailedOpen();
        EXPECT_TRUE(reason.contains(QStringLiteral("没有权限"))) << reason.toStdString();
        EXPECT_TRUE(reason.contains(QStringLiteral("usermod -aG"))) << reason.toStdString();
        return;
    }
    // The superuser opens anything, so the operator without rights is played by a child process.
    ASSERT_EQ(chown(g_strPort.c_str(), 0, 0), 0);
    // Owner and group are both root, which is why the expected text names root as the group to
    // join.
    ASSERT_EQ(chmod(g_strPort.c_str(), 0660), 0);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        // The group goes first: once the user is no longer root, the process may not change its
        // group.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(1);
        RecordingNotices childNotices;
        SerialLink childLink(childNotices);
        childLink.OpenPort();
        const QByteArray text = childNotices.texts.join('\n').toUtf8();
        (void)!write(pipeFds[1], text.constData(), static_cast<std::size_t>(text.size()));
        // _exit leaves at once, so the child neither runs the rest of the test nor the parent's
        // exit handlers.
        _exit(0);
    }
    // While the parent keeps its own copy of the write end open, read never reports the end and
    // the loop below would hang.
    close(pipeFds[1]);
    QByteArray text;
    char chunk[512];
    for (ssize_t n; (n = read(pipeFds[0], chunk, sizeof chunk)) > 0;)
        text.append(chunk, n);
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const QStringList lines = QString::fromUtf8(text).split('\n');
    EXPECT_EQ(lines.value(0), Error(kPortOpenFailedText));
    EXPECT_TRUE(
        lines.value(1).startsWith(QString::fromStdString("没有权限使用 " + g_strPort + ",它属于 root 组")))
        << lines.value(1).toStdString();
    EXPECT_TRUE(lines.value(1).contains(QStringLiteral("sudo usermod -aG root $USER")))
        << lines.value(1).toStdString();
}

} // namespace
