// hq5n-query publishing to a real mosquitto broker started by the test.

#include "cli/exit_codes.h"
#include "mqtt/discovery.h"
#include "sim/pty_server.h"
#include "support/known_values.h"
#include "support/mosquitto_broker.h"
#include "support/wait_for.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace hq5n::cli;
using namespace hq5n::sim;

namespace {

class MqttTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SimulatorSettings settings;
        settings.fixed = KnownValues();
        sim = std::make_unique<PtyServer>(settings);
        sim->Start();
    }

    // The reader with the broker's credentials in its environment, never on its command line.
    void Start(QProcess& reader, const QStringList& arguments,
               const char* password = MosquittoBroker::kPassword) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HQ5N_MQTT_USERNAME", MosquittoBroker::kUser);
        environment.insert("HQ5N_MQTT_PASSWORD", password);
        reader.setProcessEnvironment(environment);
        reader.start(QStringLiteral(HQ5N_QUERY),
                     QStringList{"--port", QString::fromStdString(sim->DevicePath())} + arguments);
        ASSERT_TRUE(reader.waitForStarted());
    }

    // Topic → payload of what is retained under `prefix`.
    std::map<QString, QString> Retained(const QString& prefix) {
        std::map<QString, QString> messages;
        for (const QString& line : broker.Retained(prefix + "/#")) {
            const auto space = line.indexOf(' ');
            messages[line.left(space)] = line.mid(space + 1);
        }
        return messages;
    }

    std::unique_ptr<PtyServer> sim;
    MosquittoBroker broker;
};

QJsonObject Json(const QString& text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }

TEST_F(MqttTest, EveryValueIsRetainedUnderItsStationAndTheReaderSaysWhenItLeaves) {
    QProcess reader;
    Start(reader, {"--mqtt", broker.Url("plant/hall-1"), "--mqtt-discovery", "--trace", "--interval", "0",
                   "--count", "2", "all", "unit"});
    ASSERT_TRUE(reader.waitForFinished(20000));
    const QString err = QString::fromUtf8(reader.readAllStandardError());
    EXPECT_EQ(reader.exitCode(), kExitOk) << err.toStdString();
    EXPECT_FALSE(err.contains(MosquittoBroker::kPassword) ||
                 QString::fromUtf8(reader.readAllStandardOutput()).contains(MosquittoBroker::kPassword));

    // A subscriber that comes later, and one that comes back, both find the last values.
    for (int subscriber = 0; subscriber < 2; ++subscriber) {
        const std::map<QString, QString> retained = Retained("plant/hall-1");
        ASSERT_EQ(retained.count("plant/hall-1/1/all"), 1u) << "subscriber " << subscriber;
        EXPECT_EQ(retained.at("plant/hall-1/status"), "offline");
        EXPECT_EQ(Json(retained.at("plant/hall-1/1/instant-flow"))["value"].toDouble(), 12.5);
        EXPECT_EQ(Json(retained.at("plant/hall-1/1/instant-flow"))["unit"].toString(), "kg/m");
        EXPECT_EQ(Json(retained.at("plant/hall-1/1/pressure"))["unit"].toString(), "kPa");
        EXPECT_EQ(Json(retained.at("plant/hall-1/1/unit"))["value"].toString(), "kg/m");
        const QJsonObject all = Json(retained.at("plant/hall-1/1/all"));
        EXPECT_EQ(all["station"].toInt(), 1);
        EXPECT_EQ(all["values"].toObject()["total-high"].toDouble(), 42);
        EXPECT_EQ(retained.at("plant/hall-1/1/status"), "online");
        EXPECT_EQ(Json(retained.at("plant/hall-1/1/failed-last-hour"))["value"].toInt(), 0);
        EXPECT_TRUE(Json(retained.at("plant/hall-1/1/response-ms"))["value"].isDouble());
        EXPECT_EQ(retained.size(), 14u)
            << "nine quantities, all, and the reader's and the station's availability";
    }
    const QStringList discovery = broker.Retained(QString::fromStdString(
        "homeassistant/sensor/" + hq5n::mqtt::DeviceId("plant/hall-1", 1) + "/+/config"));
    EXPECT_EQ(discovery.size(), 11) << discovery.join('\n').toStdString();
}

// Accepts connections on a port and closes them at once, noting when each of the reader's MQTT
// connects came: a broker's port with nothing behind it, as a reader trying to reconnect meets it.
// Only a connect that names the reader counts: its reachability probe sends nothing, and a
// subscriber still alive from the broker's last life may be knocking too.
class ConnectionClock {
  public:
    explicit ConnectionClock(std::uint16_t port) {
        m_socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(m_socket, 8), 0);
        m_thread = std::thread([this] {
            for (;;) {
                const int client = accept(m_socket, nullptr, nullptr);
                if (client < 0)
                    return;
                const auto came = std::chrono::steady_clock::now();
                if (FirstBytes(client).find("hq5n-query") != std::string::npos)
                    m_times.push_back(came);
                close(client);
            }
        });
    }
    // Stopped even when the test fails before it asks.
    ~ConnectionClock() { Stop(); }

    std::vector<std::chrono::steady_clock::time_point> Stop() {
        if (!m_thread.joinable())
            return {};
        shutdown(m_socket, SHUT_RDWR);
        m_thread.join();
        close(m_socket);
        return m_times;
    }

  private:
    // What a client sends first, or nothing if it closes or stays silent for a second.
    static std::string FirstBytes(int client) {
        pollfd waiting{client, POLLIN, 0};
        if (poll(&waiting, 1, 1000) <= 0)
            return {};
        char bytes[256];
        const ssize_t length = recv(client, bytes, sizeof bytes, 0);
        return length > 0 ? std::string(bytes, static_cast<std::size_t>(length)) : std::string();
    }

    int m_socket = -1;
    std::thread m_thread;
    std::vector<std::chrono::steady_clock::time_point> m_times;
};

// The times of the readings a JSON poll printed, or a subscriber received, in their order.
QStringList ReadingTimes(const QString& lines) {
    QStringList times;
    for (const QString& line : lines.split('\n', Qt::SkipEmptyParts)) {
        const QString payload = line.contains(' ') ? line.mid(line.indexOf(' ') + 1) : line;
        times << Json(payload)["time"].toString();
    }
    return times;
}

// mosquitto_sub on one topic, telling (-d) when the broker has taken its subscription.
class Subscriber {
  public:
    Subscriber(const MosquittoBroker& broker, const QString& topic)
        : m_topic(topic) {
        // Line by line, as into a terminal: into a pipe its output would wait for a full buffer.
        m_process.start("stdbuf", {"-oL", "mosquitto_sub", "-h", "127.0.0.1", "-p",
                                   QString::number(broker.Port()), "-u", MosquittoBroker::kUser, "-P",
                                   MosquittoBroker::kPassword, "-q", "1", "-t", topic, "-v", "-d"});
        EXPECT_TRUE(m_process.waitForStarted());
        EXPECT_TRUE(Until([&] { return m_seen.contains("received SUBACK"); }))
            << "no subscription: " << m_seen.toStdString();
    }
    ~Subscriber() { End(); }

    // Waits up to 20 s for `done`, taking in what arrives meanwhile.
    template <class Done> bool Until(Done done) {
        return WaitFor(
            [&] {
                m_process.waitForReadyRead(0);
                m_seen += QString::fromUtf8(m_process.readAllStandardOutput());
                return done();
            },
            std::chrono::seconds(20));
    }
    void End() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        EXPECT_TRUE(m_process.waitForFinished(5000));
        m_seen += QString::fromUtf8(m_process.readAllStandardOutput());
    }
    // The messages received, as "topic payload" lines, without the debug lines.
    QString Messages() const {
        QStringList messages;
        for (const QString& line : m_seen.split('\n', Qt::SkipEmptyParts))
            if (line.startsWith(m_topic + ' '))
                messages << line;
        return messages.join('\n');
    }

  private:
    QString m_topic;
    QProcess m_process;
    QString m_seen;
};

// The broker goes away for 20 s mid-poll and comes back: polling never stops, the reader tries it
// again after 1, 2, 4, 8 … s, and every reading arrives, in order, none twice, with its own time.
TEST_F(MqttTest, ABrokerThatRestartsGetsEveryReadingInOrder) {
    // A subscriber for each life of the broker: one that stayed would be trying the port too.
    std::optional<Subscriber> before(std::in_place, broker, "p/1/unit"), after;
    QProcess reader;
    Start(reader, {"--mqtt", broker.Url("p"), "--format", "json", "--interval", "1000", "unit"});
    QString out, err;
    const auto readFor = [&](std::chrono::milliseconds span) {
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) {
            reader.waitForReadyRead(100);
            out += QString::fromUtf8(reader.readAllStandardOutput());
            err += QString::fromUtf8(reader.readAllStandardError());
        }
    };
    readFor(std::chrono::milliseconds(2500));
    broker.Stop();
    const auto lost = std::chrono::steady_clock::now();
    ConnectionClock clock(broker.Port());
    before->End();
    readFor(std::chrono::milliseconds(16500));
    const auto attempts = clock.Stop();
    readFor(std::chrono::milliseconds(3500));
    broker.Start();
    after.emplace(broker, "p/1/unit");
    for (int i = 0; i < 300 && !err.contains(" is back"); ++i)
        readFor(std::chrono::milliseconds(100));
    readFor(std::chrono::milliseconds(2500));
    reader.terminate();
    ASSERT_TRUE(reader.waitForFinished(10000));
    out += QString::fromUtf8(reader.readAllStandardOutput());
    err += QString::fromUtf8(reader.readAllStandardError());
    EXPECT_EQ(reader.exitCode(), kExitOk) << err.toStdString();
    EXPECT_TRUE(err.contains(broker.Url("p") + " went away")) << err.toStdString();
    EXPECT_TRUE(err.contains(QRegularExpression(" is back; sending the [1-9][0-9]* readings kept")))
        << err.toStdString();
    EXPECT_FALSE(err.contains("not published")) << err.toStdString();

    // Attempts 1, 3, 7 and 15 s after the loss: pauses of 1, 2, 4 and 8 s.
    std::string seen;
    for (const auto attempt : attempts)
        seen += std::to_string(std::chrono::duration<double>(attempt - lost).count()) + " s ";
    ASSERT_EQ(attempts.size(), 4u) << seen << err.toStdString();
    const double expected[] = {1, 3, 7, 15};
    for (std::size_t i = 0; i < attempts.size(); ++i)
        EXPECT_NEAR(std::chrono::duration<double>(attempts[i] - lost).count(), expected[i], 0.6) << i;

    const QStringList polled = ReadingTimes(out);
    const auto arrived = [&] { return ReadingTimes(before->Messages()) + ReadingTimes(after->Messages()); };
    after->Until([&] { return arrived().size() >= polled.size(); });
    after->End();
    EXPECT_GE(polled.size(), 25) << "polling went on without the broker";
    EXPECT_EQ(arrived(), polled);
    EXPECT_EQ(Retained("p")["p/status"], "offline") << "the last word";
}

TEST_F(MqttTest, AWrongPasswordIsAClearErrorBeforeAnyReading) {
    QProcess reader;
    Start(reader, {"--mqtt", broker.Url("p"), "unit"}, "not-the-password");
    ASSERT_TRUE(reader.waitForFinished(20000));
    const QString err = QString::fromUtf8(reader.readAllStandardError());
    EXPECT_EQ(reader.exitCode(), kExitPort);
    EXPECT_TRUE(err.contains("refused the user name or password")) << err.toStdString();
    EXPECT_FALSE(err.contains("not-the-password"));
    EXPECT_TRUE(reader.readAllStandardOutput().isEmpty());
}

// Run as a service, the reader finds the broker's credentials where systemd hands them over.
TEST_F(MqttTest, AServiceTakesTheCredentialsSystemdHandsIt) {
    QTemporaryDir credentials;
    QFile file(credentials.filePath("mqtt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(MosquittoBroker::kUser) + "\n" + MosquittoBroker::kPassword + "\n");
    file.close();
    QProcess reader;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("HQ5N_MQTT_USERNAME");
    environment.remove("HQ5N_MQTT_PASSWORD");
    environment.insert("CREDENTIALS_DIRECTORY", credentials.path());
    reader.setProcessEnvironment(environment);
    reader.start(QStringLiteral(HQ5N_QUERY),
                 {"--port", QString::fromStdString(sim->DevicePath()), "--mqtt", broker.Url("svc"), "unit"});
    ASSERT_TRUE(reader.waitForFinished(20000));
    EXPECT_EQ(reader.exitCode(), kExitOk) << reader.readAllStandardError().toStdString();
    EXPECT_EQ(Json(Retained("svc")["svc/1/unit"])["value"].toString(), "kg/m");
}

TEST_F(MqttTest, TlsChecksTheBrokerAgainstTheGivenCa) {
    QProcess trusted;
    Start(trusted, {"--mqtt", broker.TlsUrl("tls"), "--mqtt-ca", broker.CaFile(), "unit"});
    ASSERT_TRUE(trusted.waitForFinished(20000));
    EXPECT_EQ(trusted.exitCode(), kExitOk) << trusted.readAllStandardError().toStdString();
    EXPECT_EQ(Json(Retained("tls")["tls/1/unit"])["value"].toString(), "kg/m");

    // The system's authorities do not know the test's CA.
    QProcess untrusted;
    Start(untrusted, {"--mqtt", broker.TlsUrl("tls"), "unit"});
    ASSERT_TRUE(untrusted.waitForFinished(20000));
    EXPECT_EQ(untrusted.exitCode(), kExitPort);
    EXPECT_TRUE(untrusted.readAllStandardError().contains("TLS"));
}

// What stands in the way of TLS is said for what it is, before any reading.
TEST_F(MqttTest, TlsProblemsAreSaidForWhatTheyAre) {
    const QString nothing = "mqtts://127.0.0.1:" + QString::number(FreeLoopbackPort()) + "/p";
    const struct {
        QStringList arguments;
        int exitCode;
        const char* says;
    } rows[] = {
        {{"--mqtt", nothing}, kExitPort, "Connection refused"},
        {{"--mqtt", broker.TlsUrl("p"), "--mqtt-ca", "/nonexistent/ca.pem"},
         kExitPort,
         "cannot read the CA file /nonexistent/ca.pem: No such file or directory"},
        {{"--mqtt", broker.Url("p"), "--mqtt-ca", broker.CaFile()},
         kExitUsage,
         "--mqtt-ca goes with an mqtts://"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.arguments.join(' ').toStdString());
        QProcess reader;
        Start(reader, row.arguments + QStringList{"unit"});
        ASSERT_TRUE(reader.waitForFinished(20000));
        const QString err = QString::fromUtf8(reader.readAllStandardError());
        EXPECT_EQ(reader.exitCode(), row.exitCode) << err.toStdString();
        EXPECT_TRUE(err.contains(row.says)) << err.toStdString();
        EXPECT_TRUE(reader.readAllStandardOutput().isEmpty());
    }
}

// libmosquitto is only recommended by the package: without it --mqtt says what to install, before
// any reading, and a reading without --mqtt needs nothing of it. The library is hidden in a mount
// namespace of the reader's own.
TEST_F(MqttTest, WithoutLibmosquittoMqttSaysWhatToInstall) {
    QProcess where;
    where.start("sh", {"-c", "ldconfig -p | sed -n 's/.*libmosquitto.so.1 .*=> //p' | head -1"});
    ASSERT_TRUE(where.waitForFinished(10000));
    const QString library = QString::fromUtf8(where.readAllStandardOutput()).trimmed();
    ASSERT_FALSE(library.isEmpty()) << "libmosquitto1 is installed for the other tests";
    QProcess probe;
    probe.start("unshare", {"--mount", "--propagation", "private", "true"});
    if (!probe.waitForFinished(10000) || probe.exitCode() != 0)
        GTEST_SKIP() << "no mount namespace here (needs root)";
    for (const bool mqtt : {true, false}) {
        SCOPED_TRACE(mqtt ? "--mqtt" : "no --mqtt");
        QStringList reader = {QStringLiteral(HQ5N_QUERY), "--port",
                              QString::fromStdString(sim->DevicePath())};
        if (mqtt)
            reader << "--mqtt" << broker.Url("p");
        QProcess hidden;
        hidden.start("unshare", QStringList{"--mount", "--propagation", "private", "sh", "-c",
                                            "mount --bind /dev/null \"$0\" && exec \"$@\"", library} +
                                    reader + QStringList{"unit"});
        ASSERT_TRUE(hidden.waitForFinished(20000));
        const QString err = QString::fromUtf8(hidden.readAllStandardError());
        if (mqtt) {
            EXPECT_EQ(hidden.exitCode(), kExitPort) << err.toStdString();
            EXPECT_TRUE(err.contains("sudo apt install libmosquitto1")) << err.toStdString();
            EXPECT_TRUE(hidden.readAllStandardOutput().isEmpty());
        } else {
            EXPECT_EQ(hidden.exitCode(), kExitOk) << err.toStdString();
        }
    }
}

} // namespace
