#pragma once

#include "net/listen_address.h"
#include "plant/history.h"
#include "plant/station_board.h"
#include "protocol/result.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct mg_context;
struct mg_connection;

namespace hq5n::plant {

// What the page is served from: the poll's board, its history if it keeps one, the number of
// readings waiting for a broker where there is one, and the file the last scan of the line left.
struct PageSources {
    const StationBoard* board = nullptr;
    const History* history = nullptr;
    std::function<std::optional<std::size_t>()> outbox;
    std::optional<std::string> scanFile;
};

// The plant's page over HTTP (CivetWeb, which loads nothing more until it serves): the page itself and the
// charts' script (Debian's dygraphs, served from where Debian installs it), the stations' latest values and
// health as JSON, trends from the history, a span of it as CSV, the last scan, and /metrics for Prometheus.
// Read-only: GET and HEAD alone; a few requests served at once and the rest left waiting to be
// accepted; every answer with the headers that keep a browser from running or framing anything but
// the page's own.
class PageServer {
  public:
    ~PageServer();
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;

    // Serving from here on, or why it cannot listen.
    static protocol::Result<std::unique_ptr<PageServer>> Start(const net::ListenAddress& address,
                                                               PageSources sources);
    // The page's address, with the port the system picked if it was asked to.
    const std::string& Url() const { return m_url; }

  private:
    PageServer(PageSources sources);
    // Answers one request, on one of the server's threads: its status.
    int Serve(mg_connection* connection);

    PageSources m_sources;
    mg_context* m_server = nullptr;
    std::string m_host;
    std::uint16_t m_port = 0;
    std::string m_url;
};

} // namespace hq5n::plant
