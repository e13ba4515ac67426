// hq5n-query's plant page, as a browser and Prometheus see it: a polling reader on the simulator,
// Debian's Chromium loading the page headless, and a Prometheus of the test's own scraping it.

#include "sim/pty_server.h"
#include "support/known_values.h"
#include "support/loopback_port.h"
#include "support/wait_for.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <httplib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

using namespace std::chrono_literals;

namespace {

// The page's trend line: the one thing on it drawn in this colour.
const QColor kSeriesColour(0x00, 0x72, 0xb2);

// Gives each test its own simulator and its own empty state folder, so no history or scan is left
// over from another test. Runs of the reader within one test share that folder through
// Environment(), which is how a later run finds what an earlier one stored.
class PlantPageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        hq5n::sim::SimulatorSettings settings;
        // Fixed values let the tests compare the page, the scan and Prometheus with exact text.
        settings.fixed = KnownValues();
        m_sim = std::make_unique<hq5n::sim::PtyServer>(settings);
        // A fatal failure here makes gtest skip the test's body, so no test runs against a
        // simulator that did not start. TearDown still runs.
        ASSERT_TRUE(m_sim->Start());
    }
    void TearDown() override {
        // Tests that never start Prometheus pass through here too: for a process that is not
        // running, waitForFinished returns false at once and kill does nothing. A running one gets
        // ten seconds to end by itself before it is killed.
        for (QProcess* process : {&m_reader, &m_prometheus}) {
            process->terminate();
            if (!process->waitForFinished(10000))
                process->kill();
        }
    }

    // A poll of everything every 200 ms with the page on a port the system picks; its address.
    std::string StartReader(const QStringList& more = {}) {
        // Must come before start(), since a process takes its environment when it is launched.
        m_reader.setProcessEnvironment(Environment());
        m_reader.start(HQ5N_QUERY,
                       QStringList{"--port", QString::fromStdString(m_sim->DevicePath()), "--interval", "200",
                                   "--quiet", "--http", "127.0.0.1:0", "all"} +
                           more);
        EXPECT_TRUE(m_reader.waitForStarted());
        QString said;
        // The match stops at a space or comma but takes in the address's closing slash, which
        // Client() and the Prometheus target then cut off.
        const QRegularExpression address("the plant's page is at (http://[^ ,]+)");
        QRegularExpressionMatch match;
        EXPECT_TRUE(WaitFor(
            [&] {
                // No event loop runs here, so this wait is what lets QProcess read the pipe. The
                // text is gathered in `said` because the line with the address may come in several
                // pieces.
                m_reader.waitForReadyRead(20);
                said += QString::fromUtf8(m_reader.readAllStandardError());
                match = address.match(said);
                return match.hasMatch();
            },
            10s))
            << said.toStdString();
        return match.captured(1).toStdString();
    }

    // Points the state folder at the test's own directory. STATE_DIRECTORY, which systemd sets for
    // a service, would otherwise be inherited from whoever runs the tests.
    QProcessEnvironment Environment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("STATE_DIRECTORY");
        environment.insert("XDG_STATE_HOME", m_state.path());
        return environment;
    }

    // httplib takes scheme, host and port without a path, so the last character, the slash, is
    // dropped. The url must therefore be the one StartReader returned.
    static httplib::Client Client(const std::string& url) {
        return httplib::Client(url.substr(0, url.size() - 1));
    }

    // How many points the station's temperature trend over the last hour has.
    static int TrendPoints(const std::string& url) {
        // Counts opening brackets: one for the list and one for each point in it, so 11 brackets
        // are 10 points and an empty list is 0. A failed request gives -1, which stays below any
        // count a test waits for.
        const auto answer = Client(url).Get("/api/trend?station=1&kind=temperature&span=hour");
        return answer && answer->status == 200
                   ? static_cast<int>(QString::fromStdString(answer->body).count("[")) - 1
                   : -1;
    }

    // Chromium, headless, on `url`, once the page's scripts have run: the DOM as they left it, or
    // a screenshot in `png`.
    static QString Chromium(const std::string& url, const char* language, const QString& png = {}) {
        // The virtual time budget lets the page's timers run through five seconds of page time
        // before the result is taken, so its scripts can fetch and draw first.
        QProcess chromium;
        QStringList arguments{"--headless=new",
                              "--no-sandbox",
                              "--disable-gpu",
                              "--no-first-run",
                              "--window-size=1200,900",
                              "--virtual-time-budget=5000",
                              QString("--accept-lang=") + language};
        // With `png` set the DOM is not asked for, so the returned text is of use only without it.
        arguments << (png.isEmpty() ? QStringList{"--dump-dom"} : QStringList{"--screenshot=" + png})
                  << QString::fromStdString(url);
        chromium.start("chromium", arguments);
        EXPECT_TRUE(chromium.waitForStarted(10000)) << "chromium is not installed (scripts/test installs it)";
        EXPECT_TRUE(chromium.waitForFinished(60000));
        return QString::fromUtf8(chromium.readAllStandardOutput());
    }

    // Members are destroyed in reverse order: the processes go first, then the folder they write
    // to, then the simulator whose port the reader holds.
    std::unique_ptr<hq5n::sim::PtyServer> m_sim;
    QTemporaryDir m_state;
    QProcess m_reader;
    QProcess m_prometheus;
};

TEST_F(PlantPageTest, ChromiumShowsTheSimulatorsValuesInTheBrowsersLanguageAndDrawsTheirTrend) {
    const std::string url = StartReader();
    // At one poll every 200 ms, ten points take about two seconds. The screenshot below needs a
    // line of some length to find.
    ASSERT_TRUE(WaitFor([&] { return TrendPoints(url) >= 10; }, 20s)) << "the history did not fill";

    struct Case {
        const char* language;
        const char* station;
        const char* online;
    };
    for (const Case& row : {Case{"zh-CN,zh", "工位 1", "在线"}, Case{"en-US,en", "Station 1", "online"}}) {
        SCOPED_TRACE(row.language);
        const QString dom = Chromium(url, row.language);
        EXPECT_TRUE(dom.contains(row.station)) << dom.toStdString();
        EXPECT_TRUE(dom.contains(row.online));
        // Every value the simulator holds, as the reader read it, beside its quantity; the flows in
        // the unit the transmitter reports.
        for (const auto& [quantity, value] :
             {std::pair{"instant-flow", "12.5"}, std::pair{"working-flow", "13.5"},
              std::pair{"total-low", "123.456"}, std::pair{"total-high", "42"},
              std::pair{"temperature", "-10"}, std::pair{"pressure", "101.325"},
              std::pair{"frequency", "200"}, std::pair{"current", "20"}, std::pair{"unit", "kg/m"}}) {
            // The heading may be in either language, so it matches anything up to its tag. The
            // closing tag after the value pins its end: a current of 20 is not satisfied by 200.
            // Escaping keeps the dot in 12.5 from matching another character.
            const QRegularExpression shown(
                QString("data-quantity=\"%1\"><th>[^<]*</th><td class=\"value\">%2</td>")
                    .arg(quantity, QRegularExpression::escape(value)));
            EXPECT_TRUE(shown.match(dom).hasMatch()) << quantity << " = " << value;
        }
        // The unit's own row holds its value in a cell with class "value", so this bare cell can
        // only be a different one.
        EXPECT_TRUE(dom.contains("<td>kg/m</td>")) << "the flow's unit";
    }

    QTemporaryDir shots;
    const QString png = shots.filePath("page.png");
    Chromium(url, "zh-CN", png);
    const QImage page(png);
    ASSERT_FALSE(page.isNull()) << "no screenshot";
    int drawn = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QColor pixel = page.pixelColor(x, y);
            // Adds up the distances of the three channels, so softened edges of the line still
            // count. A pixel of 10, 120, 190 is 10 + 6 + 12 = 28 away and counts; white is 255 +
            // 141 + 77 = 473 away and does not.
            drawn += std::abs(pixel.red() - kSeriesColour.red()) +
                                 std::abs(pixel.green() - kSeriesColour.green()) +
                                 std::abs(pixel.blue() - kSeriesColour.blue()) <
                             40
                         ? 1
                         : 0;
        }
    // A line across a chart some 500 pixels wide: hundreds of its pixels, not a legend's few.
    EXPECT_GT(drawn, 300) << "the trend was not drawn";
}

TEST_F(PlantPageTest, PrometheusScrapesTheFlowAndTheHistoryOutlivesARestart) {
    // A first run, ended; the second shows what the first read.
    QProcess first;
    first.setProcessEnvironment(Environment());
    // --count makes this run end by itself. It must be over before StartReader, because the
    // history file is held by one run at a time.
    first.start(HQ5N_QUERY, {"--port", QString::fromStdString(m_sim->DevicePath()), "--interval", "100",
                             "--count", "5", "--quiet", "--http", "127.0.0.1:0", "temperature"});
    ASSERT_TRUE(first.waitForFinished(20000));
    ASSERT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
    const std::string url = StartReader();
    // A lower bound, since the second run is already adding points of its own.
    EXPECT_GE(TrendPoints(url), 5) << "the first run's readings";

    QTemporaryDir folder;
    const std::uint16_t port = FreeLoopbackPort();
    QFile config(folder.filePath("prometheus.yml"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    // A target is host and port alone: mid(7) drops the scheme with its two slashes, and
    // chopped(1) the closing slash.
    config.write(QString("scrape_configs:\n  - job_name: hq5n\n    scrape_interval: 1s\n    static_configs:\n"
                         "      - targets: ['%1']\n")
                     .arg(QString::fromStdString(url).mid(7).chopped(1))
                     .toUtf8());
    // Closing writes out what is still buffered, so Prometheus finds the whole file when it
    // starts.
    config.close();
    // Both channels go to one log, which is shown if the scrape fails. Like the file itself, this
    // has to be set before start().
    m_prometheus.setProcessChannelMode(QProcess::MergedChannels);
    m_prometheus.setStandardOutputFile(folder.filePath("prometheus.log"));
    m_prometheus.start("prometheus",
                       {"--config.file=" + config.fileName(), "--storage.tsdb.path=" + folder.path(),
                        "--web.listen-address=127.0.0.1:" + QString::number(port)});
    ASSERT_TRUE(m_prometheus.waitForStarted(10000))
        << "prometheus is not installed (scripts/test installs it)";

    // 12.5 kg a minute, as Prometheus' query API gives it back in its base unit, grams a second.
    httplib::Client prometheus("127.0.0.1", port);
    std::string answer;
    const bool scraped = WaitFor(
        [&] {
            // The escapes spell {station="1"}. 12.5 kg is 12500 g, and 12500 / 60 gives the number
            // looked for, whose quotes make it match whole.
            const auto result = prometheus.Get(
                "/api/v1/query?query=hq5n_instant_flow_grams_per_second%7Bstation%3D%221%22%7D");
            // Until Prometheus listens there is no result, and until its first scrape the answer
            // holds no sample; both just lead to another try.
            answer = result ? result->body : "";
            return answer.find("\"208.33333333333334\"") != std::string::npos;
        },
        60s);
    QFile log(folder.filePath("prometheus.log"));
    log.open(QIODevice::ReadOnly);
    EXPECT_TRUE(scraped) << answer << "\n" << log.readAll().right(2000).toStdString();
    // Prometheus sets `up` to 1 for a target it scraped and 0 for one it could not. A sample is a
    // time and a quoted value, so the text sought is the end of that pair.
    const auto up = prometheus.Get("/api/v1/query?query=up%7Bjob%3D%22hq5n%22%7D");
    ASSERT_TRUE(up);
    EXPECT_NE(up->body.find("\"1\"]"), std::string::npos) << "the scrape itself: " << up->body;
}

TEST_F(PlantPageTest, ShowsWhatTheLastScanOfItsLineFound) {
    QProcess scan;
    scan.setProcessEnvironment(Environment());
    // The scan has to finish first, as it uses the same serial port as the reader. Its result
    // reaches the reader through the shared state folder.
    scan.start(HQ5N_QUERY, {"--port", QString::fromStdString(m_sim->DevicePath()), "--scan", "--station",
                            "1-3", "--baud", "9600"});
    ASSERT_TRUE(scan.waitForFinished(60000));
    ASSERT_EQ(scan.exitCode(), 0) << scan.readAllStandardError().toStdString();
    const std::string url = StartReader();
    const auto answer = Client(url).Get("/api/scan");
    ASSERT_TRUE(answer);
    // Compared as raw text, so the order of the keys and the lack of spaces count as well.
    EXPECT_NE(answer->body.find("\"station\":1,\"baud\":9600"), std::string::npos) << answer->body;
    EXPECT_NE(answer->body.find("\"unit\":\"kg/m\",\"instant-flow\":12.5"), std::string::npos)
        << answer->body;
    EXPECT_EQ(answer->body.find("\"station\":2"), std::string::npos)
        << "nothing answers there: " << answer->body;
    const QString dom = Chromium(url, "zh-CN");
    EXPECT_TRUE(dom.contains("最近一次扫描")) << dom.toStdString();
    EXPECT_TRUE(dom.contains("1 台变送器"));
}

TEST_F(PlantPageTest, IsReadOnlyTellsABadRequestAndKeepsTheBrowserToThePagesOwnScript) {
    const std::string url = StartReader();
    httplib::Client page = Client(url);
    const auto index = page.Get("/");
    ASSERT_TRUE(index);
    EXPECT_EQ(index->status, 200);
    // A header that is absent reads as an empty string, so it fails the check here like a wrong
    // one.
    EXPECT_NE(index->get_header_value("Content-Security-Policy").find("script-src 'self'"),
              std::string::npos);
    EXPECT_EQ(index->get_header_value("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(index->get_header_value("X-Frame-Options"), "DENY");
    // The policy above allows scripts from the page's own origin, so the chart library has to be
    // served from there too.
    const auto chart = page.Get("/dygraph.min.js");
    ASSERT_TRUE(chart);
    EXPECT_EQ(chart->status, 200) << "Debian's dygraphs (libjs-dygraphs)";

    struct Case {
        const char* path;
        int status;
    };
    // A known path with a query it cannot answer gives 400: a unit has no trend, 300 is no
    // station, month is no span and x is no number. A path that is not served gives 404.
    for (const Case& row : {Case{"/api/trend?station=1&kind=unit&span=hour", 400},
                            Case{"/api/trend?station=300&kind=temperature&span=hour", 400},
                            Case{"/api/trend?station=1&kind=temperature&span=month", 400},
                            Case{"/export.csv?station=x&span=day", 400}, Case{"/../../etc/passwd", 404},
                            Case{"/secret", 404}}) {
        const auto answer = page.Get(row.path);
        ASSERT_TRUE(answer) << row.path;
        EXPECT_EQ(answer->status, row.status) << row.path;
    }
    // Any error status will do; what matters is that a POST is not accepted, even on paths that
    // GET can read.
    for (const char* path : {"/", "/api/stations", "/metrics"}) {
        const auto post = page.Post(path, "x", "text/plain");
        ASSERT_TRUE(post) << path;
        EXPECT_GE(post->status, 400) << "POST " << path;
    }
    const auto scan = page.Get("/api/scan");
    ASSERT_TRUE(scan);
    EXPECT_EQ(scan->body, "{\"scan\":null}") << "a line never scanned";
    const auto csv = page.Get("/export.csv?station=1&span=hour");
    ASSERT_TRUE(csv);
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // export begins with the header row, whatever readings follow.
    EXPECT_EQ(csv->body.rfind("time,station,quantity,mean,min,max\r\n", 0), 0u) << csv->body;
}

} // namespace
