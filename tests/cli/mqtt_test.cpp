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

    // The reader's environment: readings kept in a folder of the test's own.
    QProcessEnvironment Environment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("STATE_DIRECTORY");
        environment.insert("XDG_STATE_HOME", state.path());
        return environment;
    }

    // The reader with the broker's credentials in its environment, never on its command line.
    void Start(QProcess& reader, const QStringList& arguments,
               const char* password = MosquittoBroker::kPassword) {
        QProcessEnvironment environment = Environment();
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
    QTemporaryDir state;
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

// A poll of the flows alone still announces them with their unit, read once at the start and
// printed nowhere, under the discovery prefix given and with English names.
TEST_F(MqttTest, TheFlowsAreAnnouncedWithTheirUnitWhateverIsPolled) {
    QProcess reader;
    Start(reader, {"--mqtt", broker.Url("flows"), "--mqtt-discovery", "--mqtt-discovery-prefix", "ha",
                   "--mqtt-names", "en", "--format", "json", "instant-flow"});
    ASSERT_TRUE(reader.waitForFinished(20000));
    EXPECT_EQ(reader.exitCode(), kExitOk) << reader.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(reader.readAllStandardOutput()).count("\"kind\""), 1)
        << "the unit read for the broker alone";
    const QStringList configs = broker.Retained(
        QString::fromStdString("ha/sensor/" + hq5n::mqtt::DeviceId("flows", 1) + "/instant-flow/config"));
    ASSERT_EQ(configs.size(), 1) << configs.join('\n').toStdString();
    const QJsonObject config = Json(configs[0].mid(configs[0].indexOf(' ') + 1));
    EXPECT_EQ(config["unit_of_measurement"].toString(), "kg/min");
    EXPECT_EQ(config["name"].toString(), "Instant flow");
    EXPECT_EQ(config["origin"].toObject()["name"].toString(), "hq5n-query");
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
                else
                    ++m_silent;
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
    // Connections that never said they were the reader's client: a probe, a half of an attempt.
    int Silent() const { return m_silent; }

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
    int m_silent = 0;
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
    EXPECT_EQ(clock.Silent(), 0) << "each attempt is one connection, the client's own";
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

// The way to the broker, a port that forwards to it once opened: a broker the reader cannot reach
// yet, while the test's subscriber is already there and misses nothing.
class WayToTheBroker {
  public:
    explicit WayToTheBroker(const MosquittoBroker& broker)
        : m_port(FreeLoopbackPort())
        , m_broker(broker.Port()) {}
    ~WayToTheBroker() { Close(); }
    QString Url(const QString& prefix) const {
        return "mqtt://127.0.0.1:" + QString::number(m_port) + "/" + prefix;
    }
    void Open() {
        m_socat.start("socat", {"TCP-LISTEN:" + QString::number(m_port) + ",bind=127.0.0.1,reuseaddr,fork",
                                "TCP:127.0.0.1:" + QString::number(m_broker)});
        ASSERT_TRUE(m_socat.waitForStarted()) << "socat is not installed (scripts/test installs it)";
        ASSERT_TRUE(WaitFor([&] { return Listening(m_port); }, std::chrono::seconds(5)));
    }
    void Close() {
        if (m_socat.state() == QProcess::NotRunning)
            return;
        m_socat.kill();
        m_socat.waitForFinished(5000);
    }

  private:
    std::uint16_t m_port, m_broker;
    QProcess m_socat;
};

// What a reader has printed and said so far, read as it comes.
struct Heard {
    QString out, err;
    void From(QProcess& reader) {
        out += QString::fromUtf8(reader.readAllStandardOutput());
        err += QString::fromUtf8(reader.readAllStandardError());
    }
    // Waits up to 20 s for `readings` readings printed.
    bool Readings(QProcess& reader, int readings) {
        return WaitFor(
            [&] {
                reader.waitForReadyRead(50);
                From(reader);
                return ReadingTimes(out).size() >= readings;
            },
            std::chrono::seconds(20));
    }
};

// A broker host that takes no connection and refuses none, as one whose cable is pulled: here a
// loopback listener that never accepts, its one-connection queue full, whose further connections
// the system leaves unanswered.
class SilentBroker {
  public:
    SilentBroker() {
        m_listening = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(bind(m_listening, reinterpret_cast<sockaddr*>(&address), length), 0);
        EXPECT_EQ(listen(m_listening, 0), 0);
        getsockname(m_listening, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        for (int& queued : m_queued) {
            queued = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            connect(queued, reinterpret_cast<sockaddr*>(&address), length);
        }
    }
    ~SilentBroker() {
        for (const int queued : m_queued)
            close(queued);
        close(m_listening);
    }
    QString Url() const { return "mqtt://127.0.0.1:" + QString::number(m_port) + "/p"; }

  private:
    int m_listening = -1;
    int m_queued[2] = {-1, -1};
    std::uint16_t m_port = 0;
};

// Waiting for such a broker never holds up the end of a run: a stop ends the attempt under way.
TEST_F(MqttTest, AStopEndsAConnectionAttemptThatGetsNoAnswer) {
    SilentBroker silent;
    QProcess reader;
    Start(reader, {"--mqtt", silent.Url(), "--mqtt-linger", "0", "--interval", "500", "unit"});
    QString err;
    ASSERT_TRUE(WaitFor(
        [&] {
            reader.waitForReadyRead(100);
            err += QString::fromUtf8(reader.readAllStandardError());
            return err.contains("polling goes on");
        },
        std::chrono::milliseconds(30000)))
        << err.toStdString();
    // The next attempt is under way a second later, and would wait out its ten seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    const auto stopped = std::chrono::steady_clock::now();
    reader.terminate();
    ASSERT_TRUE(reader.waitForFinished(15000));
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(5));
    EXPECT_EQ(reader.exitCode(), kExitOk) << err.toStdString();
}

// A broker that boots after the gateway, as after a power cut, and is there only once the poll's
// rounds are over: every reading is kept, and delivered in order within the linger.
TEST_F(MqttTest, ABrokerAbsentAtStartAndBackAfterTheLastRoundGetsEveryReading) {
    WayToTheBroker way(broker);
    Subscriber subscriber(broker, "late/1/unit");
    QProcess reader;
    Start(reader,
          {"--mqtt", way.Url("late"), "--format", "json", "--interval", "300", "--count", "6", "unit"});
    Heard heard;
    ASSERT_TRUE(heard.Readings(reader, 6)) << heard.err.toStdString();
    way.Open();
    ASSERT_TRUE(reader.waitForFinished(20000));
    heard.From(reader);
    EXPECT_EQ(reader.exitCode(), kExitOk) << heard.err.toStdString();
    EXPECT_TRUE(heard.err.contains("cannot reach the MQTT broker " + way.Url("late") +
                                   ": Connection refused; polling goes on, its readings are kept in " +
                                   state.path() + "/hq5n/"))
        << heard.err.toStdString();
    EXPECT_TRUE(heard.err.contains(way.Url("late") + " is back; sending the 6 readings kept"))
        << heard.err.toStdString();
    EXPECT_FALSE(heard.err.contains("next run")) << heard.err.toStdString();
    const QStringList polled = ReadingTimes(heard.out);
    subscriber.Until([&] { return ReadingTimes(subscriber.Messages()).size() >= polled.size(); });
    EXPECT_EQ(ReadingTimes(subscriber.Messages()), polled);
}

// Readings kept while the broker is away outlive the run that kept them, whether it was stopped
// or killed: the next run that reaches the broker sends them first, in order, each once.
TEST_F(MqttTest, ReadingsKeptDuringAnOutageOutliveAKilledOrStoppedRun) {
    WayToTheBroker way(broker);
    Subscriber subscriber(broker, "kept/1/unit");
    const QStringList poll = {"--mqtt", way.Url("kept"), "--format", "json", "--interval", "200", "unit"};
    QStringList killed, stopped, last;
    {
        QProcess reader;
        Start(reader, poll);
        Heard heard;
        ASSERT_TRUE(heard.Readings(reader, 4)) << heard.err.toStdString();
        reader.kill();
        ASSERT_TRUE(reader.waitForFinished(5000));
        heard.From(reader);
        killed = ReadingTimes(heard.out);
    }
    {
        QProcess reader;
        Start(reader, poll + QStringList{"--mqtt-linger", "0"});
        Heard heard;
        ASSERT_TRUE(heard.Readings(reader, 3)) << heard.err.toStdString();
        reader.terminate();
        ASSERT_TRUE(reader.waitForFinished(10000));
        heard.From(reader);
        stopped = ReadingTimes(heard.out);
        EXPECT_EQ(reader.exitCode(), kExitOk) << heard.err.toStdString();
        EXPECT_TRUE(
            heard.err.contains(" readings kept by an earlier run for " + way.Url("kept") + " go first"))
            << heard.err.toStdString();
        EXPECT_TRUE(heard.err.contains(QRegularExpression("[0-9]+ readings are kept for " +
                                                          QRegularExpression::escape(way.Url("kept")) +
                                                          " in .*; the next run sends them first")))
            << heard.err.toStdString();
    }
    way.Open();
    {
        QProcess reader;
        Start(reader, {"--mqtt", way.Url("kept"), "--format", "json", "unit"});
        ASSERT_TRUE(reader.waitForFinished(20000));
        Heard heard;
        heard.From(reader);
        EXPECT_EQ(reader.exitCode(), kExitOk) << heard.err.toStdString();
        last = ReadingTimes(heard.out);
    }
    // A reading printed in the moment before SIGKILL may not have reached the disk yet; every
    // earlier one has. The last run's reading comes last.
    const QStringList all = killed + stopped + last;
    ASSERT_EQ(last.size(), 1);
    subscriber.Until([&] { return ReadingTimes(subscriber.Messages()).contains(last[0]); });
    QStringList arrived = ReadingTimes(subscriber.Messages());
    QStringList expected = all;
    if (arrived.size() == all.size() - 1)
        expected.removeAt(killed.size() - 1);
    EXPECT_EQ(arrived, expected);
}

// A full outbox drops its oldest readings: said when it begins, counted, and the count published
// once the broker can be reached.
TEST_F(MqttTest, AFullOutboxDropsTheOldestAndSaysSo) {
    WayToTheBroker way(broker);
    QProcess reader;
    Start(reader, {"--mqtt", way.Url("full"), "--format", "json", "--interval", "100", "--count", "8",
                   "--mqtt-keep", "3", "--mqtt-linger", "0", "unit"});
    ASSERT_TRUE(reader.waitForFinished(20000));
    Heard heard;
    heard.From(reader);
    EXPECT_EQ(reader.exitCode(), kExitOk) << heard.err.toStdString();
    EXPECT_EQ(heard.err.count("the oldest are dropped"), 1) << heard.err.toStdString();
    EXPECT_TRUE(heard.err.contains(" have reached 3 readings or 256 MiB; the oldest are dropped (1 so far)"))
        << heard.err.toStdString();
    EXPECT_TRUE(heard.err.contains("5 of 8 readings will never be published")) << heard.err.toStdString();
    EXPECT_TRUE(heard.err.contains("3 readings are kept for")) << heard.err.toStdString();

    way.Open();
    Subscriber subscriber(broker, "full/1/unit");
    QProcess next;
    Start(next, {"--mqtt", way.Url("full"), "--format", "json", "unit"});
    ASSERT_TRUE(next.waitForFinished(20000));
    subscriber.Until([&] { return ReadingTimes(subscriber.Messages()).size() >= 4; });
    EXPECT_EQ(ReadingTimes(subscriber.Messages()),
              ReadingTimes(heard.out).mid(5) + ReadingTimes(QString::fromUtf8(next.readAllStandardOutput())));
    EXPECT_EQ(Retained("full")["full/dropped-readings"], "5");
}

// A poll that shares its line says what its clients asked and got, for a service's operator who
// never sees its end.
TEST_F(MqttTest, ServingTheLineIsSaidBesideTheReadings) {
    QProcess reader;
    Start(reader, {"--mqtt", broker.Url("srv"), "--serve", "modbus-tcp://0", "--interval", "200", "--count",
                   "30", "temperature"});
    QString err;
    const QRegularExpression served("served at (modbus-tcp://127\\.0\\.0\\.1:\\d+)");
    ASSERT_TRUE(WaitFor(
        [&] {
            reader.waitForReadyRead(50);
            err += QString::fromUtf8(reader.readAllStandardError());
            return served.match(err).hasMatch();
        },
        std::chrono::seconds(10)))
        << err.toStdString();
    QProcess client;
    client.start(QStringLiteral(HQ5N_QUERY),
                 {"--port", served.match(err).captured(1), "--interval", "0", "--count", "3", "pressure"});
    ASSERT_TRUE(client.waitForFinished(20000));
    EXPECT_EQ(client.exitCode(), kExitOk) << client.readAllStandardError().toStdString();
    ASSERT_TRUE(reader.waitForFinished(30000));
    const QJsonObject serving = Json(Retained("srv")["srv/serving"]);
    EXPECT_EQ(serving["stations"]["1"]["requests"].toInt(), 3)
        << Retained("srv")["srv/serving"].toStdString();
    EXPECT_EQ(serving["stations"]["1"]["answered"].toInt(), 3);
    EXPECT_EQ(serving["clients"]["127.0.0.1"]["requests"].toInt(), 3);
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
    // As systemd hands it over: the service's alone.
    file.setPermissions(QFileDevice::ReadOwner);
    QProcess reader;
    QProcessEnvironment environment = Environment();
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

// A password file others can read is refused, as ssh refuses such a key, before any reading.
TEST_F(MqttTest, ACredentialsFileOthersCanReadIsRefused) {
    QTemporaryDir dir;
    QFile file(dir.filePath("credentials"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(MosquittoBroker::kUser) + "\n" + MosquittoBroker::kPassword + "\n");
    file.close();
    for (const bool others : {true, false}) {
        SCOPED_TRACE(others ? "readable by others" : "the owner's alone");
        file.setPermissions(others ? QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther
                                   : QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QProcess reader;
        Start(reader, {"--mqtt", broker.Url("creds"), "--mqtt-credentials", file.fileName(), "unit"});
        ASSERT_TRUE(reader.waitForFinished(20000));
        const QString err = QString::fromUtf8(reader.readAllStandardError());
        EXPECT_EQ(reader.exitCode(), others ? kExitPort : kExitOk) << err.toStdString();
        EXPECT_EQ(err.contains(
                      "can be read or changed by others (mode 0604); make it the owner's alone: chmod 600 " +
                      file.fileName()),
                  others)
            << err.toStdString();
    }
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
    QTemporaryDir dir;
    QFile notPem(dir.filePath("ca.der"));
    ASSERT_TRUE(notPem.open(QIODevice::WriteOnly));
    notPem.write("this is no certificate\n");
    notPem.close();
    const QString tlsPort = broker.TlsUrl("p").section(':', 2).section('/', 0, 0);
    const QString plainPort = broker.Url("p").section(':', 2).section('/', 0, 0);
    const struct {
        QStringList arguments;
        int exitCode;
        QString says;
    } rows[] = {
        // The system's authorities do not know the test's CA.
        {{"--mqtt", broker.TlsUrl("p")},
         kExitPort,
         "TLS failed: its certificate is signed by an authority that is not trusted (name its CA with "
         "--mqtt-ca)"},
        // The certificate names 127.0.0.1 alone.
        {{"--mqtt", "mqtts://localhost:" + tlsPort + "/p", "--mqtt-ca", broker.CaFile()},
         kExitPort,
         "TLS failed: its certificate does not name localhost"},
        {{"--mqtt", "mqtts://127.0.0.1:" + plainPort + "/p", "--mqtt-ca", broker.CaFile()},
         kExitPort,
         "TLS failed: port " + plainPort + " does not speak TLS (is it the broker's plain mqtt:// port?)"},
        {{"--mqtt", broker.TlsUrl("p"), "--mqtt-ca", notPem.fileName()},
         kExitPort,
         "TLS failed: the CA file " + notPem.fileName() + " holds no certificate in PEM form"},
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
