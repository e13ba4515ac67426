#include "plant/page_server.h"

#include "plant/metrics.h"
#include "plant/page_assets.h"
#include "plant/quantity_number.h"
#include "protocol/frame_trace.h"
#include "protocol/quantities.h"
#include "protocol/typed_text.h"
#include "reader/output_format.h"

#include <httplib.h>

#include <array>
#include <charconv>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

namespace hq5n::plant {

using namespace hq5n::protocol;
using Clock = std::chrono::system_clock;

namespace {

// Requests served at once; more wait to be accepted, which bounds what a flood of connections
// costs the poll.
constexpr std::size_t kWorkers = 4;

// Where Debian installs dygraphs (libjs-dygraphs), which the package depends on.
constexpr char kDygraphsFolder[] = "/usr/share/javascript/dygraphs/";

// Hands each connection to a pool of kWorkers threads, and makes the accepting thread wait while
// all of them are busy.
class BoundedQueue : public httplib::TaskQueue {
  public:
    BoundedQueue()
        : m_pool(kWorkers) {}
    void enqueue(std::function<void()> task) override {
        {
            std::unique_lock lock(m_mutex);
            m_free.wait(lock, [this] { return m_busy < kWorkers; });
            ++m_busy;
        }
        m_pool.enqueue([this, task = std::move(task)] {
            task();
            const std::lock_guard lock(m_mutex);
            --m_busy;
            m_free.notify_one();
        });
    }
    void shutdown() override { m_pool.shutdown(); }

  private:
    httplib::ThreadPool m_pool;
    std::mutex m_mutex;
    std::condition_variable m_free;
    std::size_t m_busy = 0;
};

std::string Decimal(double value) {
    std::array<char, 32> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    return std::string(digits.data(), result.ptr);
}

std::string OrNull(const std::optional<double>& value) { return value ? Decimal(*value) : "null"; }

std::int64_t Ms(Clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

std::string QuantitiesJson() {
    std::string out = "[";
    for (const QuantityFacts& facts : kQuantities) {
        if (facts.kind == QK_ALL)
            continue;
        if (out.size() > 1)
            out += ',';
        out += "{\"name\":" + reader::JsonString(facts.name) + ",\"zh\":" + reader::JsonString(facts.label) +
               ",\"en\":" + reader::JsonString(facts.english) +
               ",\"unit\":" + reader::JsonString(facts.unit) +
               ",\"flow\":" + (IsFlow(facts.kind) ? "true" : "false") +
               ",\"trend\":" + (Numeric(facts.kind) ? "true" : "false") + '}';
    }
    return out + ']';
}

std::string StationJson(std::uint8_t number, const StationState& station) {
    std::string out =
        "{\"station\":" + std::to_string(number) + ",\"online\":" + (station.online ? "true" : "false") +
        ",\"unit\":" + reader::JsonString(station.flowUnit) +
        ",\"lastReading\":" + (station.lastReading ? std::to_string(Ms(*station.lastReading)) : "null") +
        ",\"responseMs\":" +
        (station.responseTime ? Decimal(static_cast<double>(station.responseTime->count()) / 1000.0)
                              : "null") +
        ",\"failuresLastHour\":{";
    std::map<std::string_view, int> failures;
    for (const auto& [time, error] : station.failures)
        ++failures[Words(error).name];
    bool first = true;
    for (const auto& [name, count] : failures) {
        out += (first ? "" : ",") + reader::JsonString(name) + ':' + std::to_string(count);
        first = false;
    }
    out += "},\"values\":{";
    first = true;
    for (const QuantityFacts& facts : kQuantities) {
        if (facts.kind == QK_ALL || !station.values[static_cast<std::size_t>(facts.kind)])
            continue;
        const StationState::Shown& shown = *station.values[static_cast<std::size_t>(facts.kind)];
        out += (first ? "" : ",") + reader::JsonString(facts.name) +
               ":{\"value\":" + reader::JsonValue(shown.value) +
               ",\"time\":" + std::to_string(Ms(shown.time)) + '}';
        first = false;
    }
    return out + "}}";
}

// A query parameter as a number from `low` to `high`.
std::optional<int> Whole(const httplib::Request& request, const char* name, int low, int high) {
    const std::string text = request.get_param_value(name);
    int number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || number < low ||
        number > high)
        return std::nullopt;
    return number;
}

void Refuse(httplib::Response& response, const std::string& why) {
    response.status = 400;
    response.set_content(why + '\n', "text/plain; charset=utf-8");
}

// The file of Debian's dygraphs package named, or why it is not there.
void ServeDygraphs(httplib::Response& response, const std::string& file, const char* type) {
    std::ifstream in(kDygraphsFolder + file, std::ios::binary);
    if (!in) {
        response.status = 404;
        response.set_content(std::string("dygraphs is not installed (") + kDygraphsFolder + file +
                                 "): apt install libjs-dygraphs\n",
                             "text/plain; charset=utf-8");
        return;
    }
    response.set_content(std::string(std::istreambuf_iterator<char>(in), {}), type);
    // It changes only with the package: a browser may keep it for a day.
    response.set_header("Cache-Control", "max-age=86400");
}

} // namespace

std::optional<HttpAddress> ParseHttpAddress(std::string_view text) {
    HttpAddress address{"127.0.0.1", 0};
    std::string_view port = text;
    if (const auto colon = text.rfind(':'); colon != std::string_view::npos) {
        std::string_view host = text.substr(0, colon);
        const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
        if (bracketed)
            host = host.substr(1, host.size() - 2);
        if (!IsPlainHost(host, bracketed))
            return std::nullopt;
        address.host = std::string(host);
        port = text.substr(colon + 1);
    }
    unsigned number = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (port.empty() || error != std::errc() || end != port.data() + port.size() || number > 65535)
        return std::nullopt;
    address.port = static_cast<std::uint16_t>(number);
    return address;
}

PageServer::PageServer(PageSources sources)
    : m_sources(std::move(sources))
    , m_server(std::make_unique<httplib::Server>()) {}

PageServer::~PageServer() {
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

protocol::Result<std::unique_ptr<PageServer>> PageServer::Start(const HttpAddress& address,
                                                                PageSources sources) {
    std::unique_ptr<PageServer> page(new PageServer(std::move(sources)));
    httplib::Server& server = *page->m_server;
    server.new_task_queue = [] { return new BoundedQueue; };
    server.set_payload_max_length(4096);
    server.set_read_timeout(5, 0);
    server.set_write_timeout(5, 0);
    server.set_keep_alive_max_count(100);
    // Nothing but the page's own script runs, nothing frames it, nothing it says is cached as
    // anything but what it is.
    server.set_default_headers({
        {"Content-Security-Policy",
         "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
         "img-src 'self' data:; connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; "
         "form-action 'none'"},
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        {"Referrer-Policy", "no-referrer"},
        {"Cache-Control", "no-store"},
    });
    page->Route();
    const int port = address.port == 0
                         ? server.bind_to_any_port(address.host)
                         : (server.bind_to_port(address.host, address.port) ? address.port : -1);
    const std::string named =
        address.host.find(':') != std::string::npos ? '[' + address.host + ']' : address.host;
    if (port < 0)
        return Failure{"cannot serve the plant's page on " + named + ':' + std::to_string(address.port) +
                       ": the address is in use or not this machine's"};
    page->m_url = "http://" + named + ':' + std::to_string(port) + '/';
    page->m_thread = std::thread([&server] { server.listen_after_bind(); });
    return page;
}

void PageServer::Route() {
    httplib::Server& server = *m_server;
    for (const auto& [path, asset, type] : {std::tuple{"/", kIndexHtml, "text/html; charset=utf-8"},
                                            std::tuple{"/page.js", kPageJs, "text/javascript; charset=utf-8"},
                                            std::tuple{"/page.css", kPageCss, "text/css; charset=utf-8"}}) {
        server.Get(path, [asset = asset, type = type](const httplib::Request&, httplib::Response& response) {
            response.set_content(std::string(asset), type);
        });
    }
    server.Get("/dygraph.min.js", [](const httplib::Request&, httplib::Response& response) {
        ServeDygraphs(response, "dygraph.min.js", "text/javascript; charset=utf-8");
    });
    server.Get("/dygraph.min.css", [](const httplib::Request&, httplib::Response& response) {
        ServeDygraphs(response, "dygraph.min.css", "text/css; charset=utf-8");
    });
    server.Get("/api/stations", [this](const httplib::Request&, httplib::Response& response) {
        const Clock::time_point now = Clock::now();
        std::string out = "{\"now\":" + std::to_string(Ms(now)) +
                          ",\"history\":" + (m_sources.history ? "true" : "false") +
                          ",\"quantities\":" + QuantitiesJson() + ",\"stations\":[";
        bool first = true;
        for (const auto& [number, station] : m_sources.board->Snapshot(now)) {
            out += (first ? "" : ",") + StationJson(number, station);
            first = false;
        }
        response.set_content(out + "]}", "application/json");
    });
    server.Get("/api/trend", [this](const httplib::Request& request, httplib::Response& response) {
        const std::optional<int> station = Whole(request, "station", 0, 255);
        const std::optional<QueryKind> kind = QueryKindNamed(request.get_param_value("kind"));
        const std::optional<Span> span = SpanNamed(request.get_param_value("span"));
        if (!station || !kind || !Numeric(*kind) || !span)
            return Refuse(response,
                          "a trend wants station=0..255, kind=a quantity's name and span=hour|day|week|year");
        std::string out = "{\"points\":[";
        if (m_sources.history)
            for (const TrendPoint& point :
                 m_sources.history->Trend(static_cast<std::uint8_t>(*station), *kind, *span, Clock::now()))
                out += (out.back() == '[' ? "[" : ",[") + std::to_string(point.ms) + ',' +
                       OrNull(point.mean) + ',' + OrNull(point.low) + ',' + OrNull(point.high) + ']';
        response.set_content(out + "]}", "application/json");
    });
    server.Get("/export.csv", [this](const httplib::Request& request, httplib::Response& response) {
        const std::optional<int> station = Whole(request, "station", 0, 255);
        const std::optional<Span> span = SpanNamed(request.get_param_value("span"));
        if (!station || !span)
            return Refuse(response, "an export wants station=0..255 and span=hour|day|week|year");
        std::string out = "time,station,quantity,mean,min,max\r\n";
        const Clock::time_point now = Clock::now();
        for (const QuantityFacts& facts : kQuantities) {
            if (!Numeric(facts.kind) || !m_sources.history)
                continue;
            for (const TrendPoint& point :
                 m_sources.history->Trend(static_cast<std::uint8_t>(*station), facts.kind, *span, now))
                if (point.mean)
                    out += UtcTimestamp(Clock::time_point(std::chrono::milliseconds(point.ms))) + ',' +
                           std::to_string(*station) + ',' + std::string(facts.name) + ',' +
                           Decimal(*point.mean) + ',' + OrNull(point.low) + ',' + OrNull(point.high) + "\r\n";
        }
        response.set_header("Content-Disposition", "attachment; filename=\"hq5n-station-" +
                                                       std::to_string(*station) + '-' +
                                                       request.get_param_value("span") + ".csv\"");
        response.set_content(out, "text/csv; charset=utf-8");
    });
    // The scan's own JSON, as it left it; null before the line was ever scanned.
    server.Get("/api/scan", [this](const httplib::Request&, httplib::Response& response) {
        std::ifstream in(m_sources.scanFile.value_or(std::string()), std::ios::binary);
        const std::string scan = in ? std::string(std::istreambuf_iterator<char>(in), {}) : "null";
        response.set_content("{\"scan\":" + (scan.empty() ? "null" : scan) + '}', "application/json");
    });
    server.Get("/metrics", [this](const httplib::Request&, httplib::Response& response) {
        response.set_content(MetricsText(m_sources.board->Snapshot(Clock::now()),
                                         m_sources.outbox ? m_sources.outbox() : std::nullopt),
                             "text/plain; version=0.0.4; charset=utf-8");
    });
}

} // namespace hq5n::plant
