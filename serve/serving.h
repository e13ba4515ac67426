#pragma once

#include "reader/reading.h"
#include "serve/mbap_server.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace hq5n::serve {

// The reader's line shared with Modbus TCP clients: each request goes on the line with a reading's
// care, one at a time, and its answer back to its client alone. A poll's readings take their turn
// among the clients' requests.
class Serving {
  public:
    Serving(reader::TransmitterReader& reader, MbapServer& server, std::function<bool()> stop)
        : m_reader(reader)
        , m_server(server)
        , m_stop(std::move(stop)) {}

    // One request of each client that has one waiting, before the poll's next reading.
    void Turn();
    // The clients served until `until`, or a stop request.
    void Until(std::chrono::steady_clock::time_point until);

    // What the clients asked and got, a line for each client address and each station asked.
    std::vector<std::string> Summary() const;
    // The same as one JSON object: {"clients":{ADDRESS:{…}},"stations":{STATION:{…}}}.
    std::string Json() const;

  private:
    void Serve(const MbapServer::Request& request);

    struct StationTally {
        int requests = 0;
        int answered = 0;   // with the transmitter's reply or exception
        int unanswered = 0; // with a gateway exception: no reply that could be trusted, or no line
    };

    reader::TransmitterReader& m_reader;
    MbapServer& m_server;
    std::function<bool()> m_stop;
    std::map<std::uint8_t, StationTally> m_stations;
};

} // namespace hq5n::serve
