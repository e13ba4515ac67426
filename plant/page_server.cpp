/*
 * Turns each HTTP request into one complete Answer held in memory, then writes it out in a single
 * place. Start binds the port and registers Serve as CivetWeb's handler; Serve checks the method,
 * Answered picks a builder by path, and the builder returns status, type, body and headers.
 * Several CivetWeb worker threads may be in Serve at the same time, so builders keep their state
 * in locals and read the shared PageSources without changing it. The board, the history and
 * whatever the outbox function uses must outlive the server, because PageSources holds plain
 * pointers to the first two. Destroying the PageServer stops the workers.
 */
#include "plant/page_server.h"

#include "language/translation.h"
#include "plant/metrics.h"
#include "plant/page_assets.h"
#include "plant/quantity_number.h"
#include "protocol/frame_trace.h"
#include "protocol/quantities.h"
#include "reader/output_format.h"

#include <arpa/inet.h>
#include <civetweb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <tuple>

namespace hq5n::plant {

using namespace hq5n::protocol;
using Clock = std::chrono::system_clock;

namespace {

// Requests served at once; more wait in the listening socket's backlog, which bounds what a flood
// of connections costs the poll.
constexpr char kWorkers[] = "4";

// Where Debian installs dygraphs (libjs-dygraphs), which the package depends on.
constexpr char kDygraphsFolder[] = "/usr/share/javascript/dygraphs/";

// Nothing but the page's own script runs, nothing frames it, nothing it says is cached as anything
// but what it is.
constexpr char kSecurityHeaders[] =
    "Content-Security-Policy: default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data:; connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action "
    "'none'\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "X-Frame-Options: DENY\r\n"
    "Referrer-Policy: no-referrer\r\n";

// One answer, whole.
struct Answer {
    // Builders fill this by position, and what they leave out keeps its default: {404, type, body}
    // still goes out with no-store.
    int status = 200;
    std::string type = "text/plain; charset=utf-8";
    std::string body;
    // Each header line here must end in \r\n, because Serve prints the next header directly after
    // this text.
    std::string headers = "Cache-Control: no-store\r\n";
};

// Knows the codes the builders use; a new status needs a case here, or its reason phrase reads
// "Error".
const char* StatusText(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    }
    return "Error";
}

std::string Decimal(double value) {
    std::array<char, 32> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    return std::string(digits.data(), result.ptr);
}

// For values that may be absent: JSON has no empty number, so a gap is written as null.
std::string OrNull(const std::optional<double>& value) { return value ? Decimal(*value) : "null"; }

// Milliseconds since the Unix epoch, the unit a JavaScript Date takes; fractions of a millisecond
// are cut off.
std::int64_t Ms(Clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

// Describes each quantity once, so that the page can label values and offer trends by name without
// a table of its own. "trend" uses the same Numeric test by which TrendOf refuses a kind, so the
// two agree.
std::string QuantitiesJson() {
    std::string out = "[";
    for (const QuantityFacts& facts : kQuantities) {
        if (facts.kind == QK_ALL)
            continue;
        // The opening bracket is the one character present before the first entry, so a longer
        // text means that a comma is due.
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

// One station as a JSON object, from a snapshot's copy. What was never read is null or left out of
// "values"; a value whose later reading failed is still sent, with "current" false and its old
// time. A response time of 43250 microseconds becomes 43.25.
std::string StationJson(std::uint8_t number, const StationState& station) {
    std::string out =
        "{\"station\":" + std::to_string(number) + ",\"online\":" + (station.online ? "true" : "false") +
        ",\"unit\":" + reader::JsonString(station.flowUnit) +
        ",\"lastReading\":" + (station.lastReading ? std::to_string(Ms(*station.lastReading)) : "null") +
        ",\"responseMs\":" +
        (station.responseTime ? Decimal(static_cast<double>(station.responseTime->count()) / 1000.0)
                              : "null") +
        ",\"failuresLastHour\":{";
    // Counted by name rather than by error code, so codes sharing a name add up under one key and
    // no key appears twice in the object.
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
        // The QK_ALL test must come first: the array has QK_ALL elements, so that index lies one
        // past its end.
        if (facts.kind == QK_ALL || !station.values[static_cast<std::size_t>(facts.kind)])
            continue;
        const StationState::Shown& shown = *station.values[static_cast<std::size_t>(facts.kind)];
        out += (first ? "" : ",") + reader::JsonString(facts.name) +
               ":{\"value\":" + reader::JsonValue(shown.value) +
               ",\"time\":" + std::to_string(Ms(shown.time)) +
               ",\"current\":" + (shown.current ? "true" : "false") + '}';
        first = false;
    }
    return out + "}}";
}

// A query parameter, or empty.
std::string Parameter(const std::string& query, const char* name) {
    // mg_get_var decodes the URL escapes and returns a negative length when the parameter is
    // missing or does not fit with its terminator. A value of 64 characters or more therefore
    // counts as empty, like an absent one.
    std::array<char, 64> value{};
    const int length = mg_get_var(query.data(), query.size(), name, value.data(), value.size());
    return length > 0 ? std::string(value.data(), static_cast<std::size_t>(length)) : std::string();
}

// A query parameter as a number from `low` to `high`.
std::optional<int> Whole(const std::string& query, const char* name, int low, int high) {
    const std::string text = Parameter(query, name);
    int number = 0;
    // from_chars skips no blanks and takes no plus sign, and the end check below rejects
    // leftovers: for a station, "17" passes, while "17x", " 17" and "256" give none.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || number < low ||
        number > high)
        return std::nullopt;
    return number;
}

Answer Refused(const std::string& why) { return {400, "text/plain; charset=utf-8", why + '\n'}; }

// The file of Debian's dygraphs package named, or why it is not there.
Answer Dygraphs(const std::string& file, const char* type) {
    // Answered passes fixed file names here, never a part of the request. The file is read anew
    // for each request, so installing the package takes effect without a restart.
    std::ifstream in(kDygraphsFolder + file, std::ios::binary);
    if (!in)
        return {404, "text/plain; charset=utf-8",
                std::string("dygraphs is not installed (") + kDygraphsFolder + file +
                    "): apt install libjs-dygraphs\n"};
    // It changes only with the package: a browser may keep it for a day.
    return {200, type, std::string(std::istreambuf_iterator<char>(in), {}),
            "Cache-Control: max-age=86400\r\n"};
}

// What a request the page does not know of, or that would change something, is told.
Answer Unknown(const std::string& path) {
    return {404, "text/plain; charset=utf-8", "no such page: " + path + '\n'};
}

Answer Stations(const PageSources& sources) {
    // One moment serves both as the page's "now" and as the cut-off for old failures, so ages
    // worked out from the answer agree with its counts.
    const Clock::time_point now = Clock::now();
    std::string out = "{\"now\":" + std::to_string(Ms(now)) +
                      ",\"history\":" + (sources.history ? "true" : "false") +
                      ",\"quantities\":" + QuantitiesJson() + ",\"stations\":[";
    bool first = true;
    // Snapshot hands back a copy, so the JSON is built without holding the board's lock and a slow
    // request does not delay the poll.
    for (const auto& [number, station] : sources.board->Snapshot(now)) {
        out += (first ? "" : ",") + StationJson(number, station);
        first = false;
    }
    return {200, "application/json", out + "]}"};
}

// Points go out as arrays of time, mean, low and high, such as [1700000000000,23.4,23.1,23.8],
// with null for a missing figure. Without a history the list is empty and the status is still 200.
Answer TrendOf(const PageSources& sources, const std::string& query) {
    const std::optional<int> station = Whole(query, "station", 0, 255);
    const std::optional<QueryKind> kind = QueryKindNamed(Parameter(query, "kind"));
    const std::optional<Span> span = SpanNamed(Parameter(query, "span"));
    // Numeric must follow the test of kind, which it dereferences.
    if (!station || !kind || !Numeric(*kind) || !span)
        return Refused("a trend wants station=0..255, kind=a quantity's name and span=hour|day|week|year");
    std::string out = "{\"points\":[";
    if (sources.history)
        for (const TrendPoint& point :
             sources.history->Trend(static_cast<std::uint8_t>(*station), *kind, *span, Clock::now()))
            out += (out.back() == '[' ? "[" : ",[") + std::to_string(point.ms) + ',' + OrNull(point.mean) +
                   ',' + OrNull(point.low) + ',' + OrNull(point.high) + ']';
    return {200, "application/json", out + "]}"};
}

// Writes the quantities one after another, a row per point, so times start over with each
// quantity. Without a history the file holds just its header row.
Answer Export(const PageSources& sources, const std::string& query) {
    const std::optional<int> station = Whole(query, "station", 0, 255);
    const std::string spanName = Parameter(query, "span");
    const std::optional<Span> span = SpanNamed(spanName);
    if (!station || !span)
        return Refused("an export wants station=0..255 and span=hour|day|week|year");
    std::string out = "time,station,quantity,mean,min,max\r\n";
    // Taken once, so that all quantities cover the same span even if reading the history takes a
    // while.
    const Clock::time_point now = Clock::now();
    for (const QuantityFacts& facts : kQuantities) {
        if (!Numeric(facts.kind) || !sources.history)
            continue;
        for (const TrendPoint& point :
             sources.history->Trend(static_cast<std::uint8_t>(*station), facts.kind, *span, now))
            if (point.mean)
                out += UtcTimestamp(Clock::time_point(std::chrono::milliseconds(point.ms))) + ',' +
                       std::to_string(*station) + ',' + std::string(facts.name) + ',' + Decimal(*point.mean) +
                       ',' + OrNull(point.low) + ',' + OrNull(point.high) + "\r\n";
    }
    // The span's name reaches the file name only after SpanNamed has accepted it; station 17 over
    // a day gives hq5n-station-17-day.csv.
    return {200, "text/csv; charset=utf-8", out,
            "Cache-Control: no-store\r\nContent-Disposition: attachment; filename=\"hq5n-station-" +
                std::to_string(*station) + '-' + spanName + ".csv\"\r\n"};
}

// The scan's own JSON, as it left it; null before the line was ever scanned.
Answer LastScan(const PageSources& sources) {
    // No path, an unreadable file and an empty file all end as null. The content is inserted
    // unparsed, so the answer is valid JSON only if the file is.
    std::ifstream in(sources.scanFile.value_or(std::string()), std::ios::binary);
    const std::string scan = in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string();
    return {200, "application/json", "{\"scan\":" + (scan.empty() ? "null" : scan) + '}'};
}

// Paths are compared whole, so "/metrics/" is unknown. A new page needs a branch here, since
// CivetWeb hands over all paths alike.
Answer Answered(const PageSources& sources, const std::string& path, const std::string& query) {
    for (const auto& [own, asset, type] : {std::tuple{"/", kIndexHtml, "text/html; charset=utf-8"},
                                           std::tuple{"/page.js", kPageJs, "text/javascript; charset=utf-8"},
                                           std::tuple{"/page.css", kPageCss, "text/css; charset=utf-8"}})
        if (path == own)
            return {200, type, std::string(asset)};
    if (path == "/dygraph.min.js")
        return Dygraphs("dygraph.min.js", "text/javascript; charset=utf-8");
    if (path == "/dygraph.min.css")
        return Dygraphs("dygraph.min.css", "text/css; charset=utf-8");
    if (path == "/api/stations")
        return Stations(sources);
    if (path == "/api/trend")
        return TrendOf(sources, query);
    if (path == "/export.csv")
        return Export(sources, query);
    if (path == "/api/scan")
        return LastScan(sources);
    // An empty std::function throws when called, hence the test before asking the outbox; with no
    // broker the count is simply absent.
    if (path == "/metrics")
        return {200, "text/plain; version=0.0.4; charset=utf-8",
                MetricsText(sources.board->Snapshot(Clock::now()),
                            sources.outbox ? sources.outbox() : std::nullopt)};
    return Unknown(path);
}

// Connects to the server listening on `host` and `port` and leaves at once; one listening on every
// address is reached on loopback.
void Poke(const std::string& host, std::uint16_t port) {
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    if (inet_pton(AF_INET, host.c_str(), &server.sin_addr) != 1 ||
        server.sin_addr.s_addr == htonl(INADDR_ANY))
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // No request is sent: the connection itself wakes the listening socket. Failures are ignored,
    // since they merely leave mg_stop to its own timeout.
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return;
    (void)connect(probe, reinterpret_cast<const sockaddr*>(&server), sizeof server);
    close(probe);
}

} // namespace

PageServer::PageServer(PageSources sources)
    : m_sources(std::move(sources)) {}

PageServer::~PageServer() {
    // Null when mg_start failed, as Start then drops a half-built PageServer; there is nothing to
    // stop.
    if (!m_server)
        return;
    // CivetWeb looks at its stop flag only when its listening socket has news, or every two seconds:
    // a connection of our own a moment after the flag is set spares a run's end that wait.
    std::thread poke([this] {
        // The thread has to start before mg_stop, which blocks until the server's threads are
        // done; the sleep gives mg_stop time to set its flag before the connection arrives.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Poke(m_host, m_port);
    });
    mg_stop(m_server);
    poke.join();
}

protocol::Result<std::unique_ptr<PageServer>> PageServer::Start(const net::ListenAddress& address,
                                                                PageSources sources) {
    // The constructor is private, which make_unique cannot reach.
    std::unique_ptr<PageServer> page(new PageServer(std::move(sources)));
    // An IPv6 address needs brackets to keep its colons apart from the port's: ::1 with port 8080
    // becomes [::1]:8080.
    const std::string named =
        address.host.find(':') != std::string::npos ? '[' + address.host + ']' : address.host;
    const std::string listening = named + ':' + std::to_string(address.port);
    // Name and value pairs, ended by a null; `listening` must stay alive until mg_start has
    // returned.
    const char* options[] = {"listening_ports",
                             listening.c_str(),
                             "num_threads",
                             kWorkers,
                             "request_timeout_ms",
                             "5000",
                             "enable_keep_alive",
                             "no",
                             nullptr};
    mg_callbacks callbacks{};
    // Its own complaints (a client that left mid-request) are no operator's business.
    callbacks.log_message = [](const mg_connection*, const char*) { return 1; };
    mg_init_library(0);
    page->m_server = mg_start(&callbacks, page.get(), options);
    mg_server_port port{};
    // On this path `page` is destroyed on return, and its destructor stops the server if it had
    // started.
    if (!page->m_server || mg_get_server_ports(page->m_server, 1, &port) < 1)
        return Failure{
            FailureKind::InUse,
            language::Tr("cannot serve the plant's page on {1}: the address is in use or not this machine's",
                         {listening})};
    // Kept for the destructor, which connects to this host and the port really bound.
    page->m_host = address.host;
    page->m_port = static_cast<std::uint16_t>(port.port);
    page->m_url = "http://" + address.host + ':' + std::to_string(port.port) + '/';
    // The pattern "/" matches all paths. CivetWeb keeps the raw pointer to the PageServer, which
    // stays valid because returning the unique_ptr moves ownership and not the object.
    mg_set_request_handler(
        page->m_server, "/",
        [](mg_connection* connection, void* self) {
            return static_cast<PageServer*>(self)->Serve(connection);
        },
        page.get());
    return page;
}

int PageServer::Serve(mg_connection* connection) {
    const mg_request_info* request = mg_get_request_info(connection);
    // CivetWeb may leave these null, as it does for a request without a query, and a std::string
    // must not be built from null.
    const std::string method = request->request_method ? request->request_method : "";
    const std::string path = request->local_uri ? request->local_uri : "";
    const std::string query = request->query_string ? request->query_string : "";
    // Read-only: what would change something is refused whatever it names.
    const Answer answer =
        method == "GET" || method == "HEAD"
            ? Answered(m_sources, path, query)
            : Answer{405, "text/plain; charset=utf-8", "the page is read-only\n", "Allow: GET, HEAD\r\n"};
    // HEAD gets the length of the body GET would bring, which is why the body is built for both.
    mg_printf(connection,
              "HTTP/1.1 %d %s\r\nContent-Type: %s\r\nContent-Length: %zu\r\n%s%sConnection: close\r\n\r\n",
              answer.status, StatusText(answer.status), answer.type.c_str(), answer.body.size(),
              kSecurityHeaders, answer.headers.c_str());
    if (method != "HEAD")
        mg_write(connection, answer.body.data(), answer.body.size());
    // A status above zero tells CivetWeb that the request has been handled.
    return answer.status;
}

} // namespace hq5n::plant
