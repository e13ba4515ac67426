/*
 * Makes a certificate authority, a server certificate, a password file and a configuration in a
 * temporary folder, then runs mosquitto on them as a child process. The constructor does all of
 * this and waits for both ports to be listened on, recording a test failure if a step goes wrong.
 * Stop and Start can then take the broker away and bring it back at the same addresses, since
 * ports and files last as long as the object.
 */
#pragma once

// A mosquitto broker of the test's own on loopback ports picked free at run time: a plain listener
// that wants a user name and password, and a TLS listener whose certificate a CA made here signs.

#include "support/ends_with_test.h"
#include "support/loopback_port.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <pwd.h>
#include <thread>

class MosquittoBroker {
  public:
    static constexpr char kUser[] = "plant";
    static constexpr char kPassword[] = "s3cret-Passw0rd";

    MosquittoBroker()
        : m_port(FreeLoopbackPort())
        , m_tlsPort(FreeLoopbackPort()) {
        const QString dir = m_dir.path();
        // The CA and the broker's certificate, for 127.0.0.1; the key files readable by the broker.
        QProcess make;
        make.setWorkingDirectory(dir);
        // With -c, sh takes the arguments after the script as $0 and $1, so the user name and
        // password are not spliced into its text. -e ends the script at the first failing command,
        // so the exit code below speaks for all of them. The subjectAltName is needed because
        // clients match an IP address against it.
        make.start("sh", {"-ec",
                          "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem "
                          "-days 1 -subj /CN=hq5n-test-ca 2>/dev/null; "
                          "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr "
                          "-subj /CN=127.0.0.1 2>/dev/null; "
                          "printf 'subjectAltName=IP:127.0.0.1\\n' > san; "
                          "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
                          "-out server.pem -days 1 -extfile san 2>/dev/null; "
                          "mosquitto_passwd -b -c passwords \"$0\" \"$1\"",
                          kUser, kPassword});
        make.waitForFinished(30000);
        // EXPECT rather than ASSERT, since ASSERT returns from the function, which a constructor
        // does not allow; construction carries on after a failure.
        EXPECT_EQ(make.exitCode(), 0) << "openssl or mosquitto_passwd failed (scripts/test installs them)";
        QFile config(dir + "/mosquitto.conf");
        EXPECT_TRUE(config.open(QIODevice::WriteOnly));
        // As root, mosquitto would otherwise become the user mosquitto, who cannot read this folder.
        config.write(
            QString(
                "user %1\nallow_anonymous false\npassword_file %2/passwords\n"
                "listener %3 127.0.0.1\n"
                "listener %4 127.0.0.1\ncafile %2/ca.pem\ncertfile %2/server.pem\nkeyfile %2/server.key\n")
                .arg(QString::fromLocal8Bit(getpwuid(getuid())->pw_name), dir)
                .arg(m_port)
                .arg(m_tlsPort)
                .toUtf8());
        // Closed before Start, as mosquitto opens the file by its path and would miss what QFile
        // still buffers.
        config.close();
        Start();
    }
    ~MosquittoBroker() { Stop(); }

    void Start() {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        EndsWithTest(m_process);
        m_process.start("mosquitto", {"-c", m_dir.filePath("mosquitto.conf")});
        ASSERT_TRUE(m_process.waitForStarted(5000))
            << "mosquitto is not installed (scripts/test installs it)";
        // A started process need not be listening yet, so both ports are looked up every 20 ms for
        // up to 10 s.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!(Listening(m_port) && Listening(m_tlsPort)) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(Listening(m_port) && Listening(m_tlsPort)) << "mosquitto did not start listening";
    }
    void Stop() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    QString Url(const QString& prefix) const {
        return "mqtt://127.0.0.1:" + QString::number(m_port) + "/" + prefix;
    }
    QString TlsUrl(const QString& prefix) const {
        return "mqtts://127.0.0.1:" + QString::number(m_tlsPort) + "/" + prefix;
    }
    std::uint16_t Port() const { return m_port; }
    // Clients of TlsUrl need this file to verify the broker, as the CA is new with each object; it
    // goes with the temporary folder.
    QString CaFile() const { return m_dir.filePath("ca.pem"); }

    // The retained messages under `filter` as "topic payload" lines, as a subscriber sees them.
    QStringList Retained(const QString& filter) const {
        QProcess subscriber;
        // -W 1 ends the subscriber after a second, so each call takes about that long.
        subscriber.start("mosquitto_sub",
                         {"-h", "127.0.0.1", "-p", QString::number(m_port), "-u", kUser, "-P", kPassword,
                          "-t", filter, "-v", "--retained-only", "-W", "1"});
        subscriber.waitForFinished(10000);
        return QString::fromUtf8(subscriber.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    }

  private:
    QTemporaryDir m_dir;
    std::uint16_t m_port;
    std::uint16_t m_tlsPort;
    QProcess m_process;
};
