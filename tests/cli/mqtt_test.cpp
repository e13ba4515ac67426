// hq5n-query publishing to a real mosquitto broker started by the test.

#include "cli/exit_codes.h"
#include "sim/pty_server.h"
#include "support/known_values.h"
#include "support/mosquitto_broker.h"
#include "support/wait_for.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <map>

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
        EXPECT_EQ(retained.size(), 11u) << "nine quantities, all, and the availability";
    }
    const QStringList discovery = broker.Retained("homeassistant/sensor/hq5n_plant_hall_1_1/+/config");
    EXPECT_EQ(discovery.size(), 9) << discovery.join('\n').toStdString();
}

// The broker goes away mid-poll and comes back: polling never stops, the readings it missed are
// counted and said, and the values flow again.
TEST_F(MqttTest, ABrokerThatRestartsIsReconnectedAndTheMissedReadingsCounted) {
    QProcess reader;
    Start(reader, {"--mqtt", broker.Url("p"), "--format", "json", "--interval", "100", "unit"});
    ASSERT_TRUE(reader.waitForReadyRead(5000));
    reader.readAllStandardOutput();
    broker.Stop();
    // Polling goes on without the broker.
    int readingsBefore = 0;
    for (int i = 0; i < 100 && readingsBefore < 10; ++i) {
        reader.waitForReadyRead(100);
        readingsBefore += QString::fromUtf8(reader.readAllStandardOutput()).count('\n');
    }
    broker.Start();
    QString err;
    for (int i = 0; i < 100 && !err.contains(" is back"); ++i) {
        reader.waitForReadyRead(100);
        err += QString::fromUtf8(reader.readAllStandardError());
    }
    std::map<QString, QString> retained;
    WaitFor(
        [&] {
            retained = Retained("p");
            return retained.count("p/1/unit") == 1 && retained["p/status"] == "online";
        },
        std::chrono::seconds(5));
    reader.terminate();
    ASSERT_TRUE(reader.waitForFinished(5000));
    err += QString::fromUtf8(reader.readAllStandardError());
    EXPECT_EQ(reader.exitCode(), kExitOk) << err.toStdString();
    EXPECT_GE(readingsBefore, 10) << "polling went on without the broker";
    EXPECT_TRUE(err.contains(broker.Url("p") + " went away")) << err.toStdString();
    EXPECT_TRUE(err.contains(
        QRegularExpression(" is back; [1-9][0-9]* readings were not published while it was away")))
        << err.toStdString();
    EXPECT_TRUE(err.contains(QRegularExpression("[1-9][0-9]* of [0-9]+ readings were not published")))
        << err.toStdString();
    ASSERT_EQ(retained.count("p/1/unit"), 1u) << "values flow again after the restart";
    EXPECT_EQ(retained.at("p/status"), "online");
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
