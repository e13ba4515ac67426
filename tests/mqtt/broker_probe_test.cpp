/*
 * Tries ReachBroker against loopback ports that cannot be reached and against a name that does not
 * resolve. One test lets a connection hang and ends the wait through the stop callback; the other
 * collects an immediate refusal and a failed lookup, and checks the failure's kind or wording. No
 * broker is needed, as the sockets are set up here on ports the system chooses.
 */
#include "mqtt/broker_probe.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using hq5n::mqtt::ReachBroker;
using Clock = std::chrono::steady_clock;

// A loopback listener that never accepts, its one-connection queue already full: the system drops
// every further connection's first packet, so that a connection to it hangs as to a host that does
// not answer.
class FullListener {
  public:
    FullListener() {
        m_listening = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(m_listening, reinterpret_cast<sockaddr*>(&address), length);
        listen(m_listening, 0);
        // The bind asked for port 0, so the system picked one; it has to be read back into address
        // before the connects below can use it.
        getsockname(m_listening, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        for (int& queued : m_queued) {
            // Non-blocking, because a connect that finds the queue full would otherwise hold up
            // the constructor itself.
            queued = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            connect(queued, reinterpret_cast<sockaddr*>(&address), length);
        }
        // Gives the queued connections time to settle, so that the queue is full before a test
        // connects.
        usleep(100000);
    }
    ~FullListener() {
        for (const int queued : m_queued)
            close(queued);
        close(m_listening);
    }
    std::uint16_t Port() const { return m_port; }

  private:
    int m_listening = -1;
    int m_queued[2] = {-1, -1};
    std::uint16_t m_port = 0;
};

TEST(BrokerProbe, AWaitForABrokerThatDoesNotAnswerEndsWhenTheReaderStops) {
    FullListener listener;
    const auto start = Clock::now();
    std::atomic<int> looked = 0;
    // Says no three times and yes from the fourth look on, so the wait can end early only if the
    // callback is asked repeatedly.
    const auto stop = [&] { return ++looked > 3; };
    const hq5n::protocol::Status reached = ReachBroker("127.0.0.1", listener.Port(), 60s, stop);
    EXPECT_FALSE(reached);
    EXPECT_EQ(reached.Error().kind, hq5n::protocol::FailureKind::Unreached);
    EXPECT_GT(looked, 3) << "a connection that never completes is looked at while it waits";
    EXPECT_LT(Clock::now() - start, 30s) << "not the whole minute";
}

// The outlet names the broker; the probe gives the system's words for what went wrong.
TEST(BrokerProbe, SaysWhatTheSystemSays) {
    // Bound but never put into listening: the port stays reserved for this test, and a connection
    // to it is refused.
    const int closed = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(closed, reinterpret_cast<sockaddr*>(&address), length);
    getsockname(closed, reinterpret_cast<sockaddr*>(&address), &length);
    const hq5n::protocol::Status refused =
        ReachBroker("127.0.0.1", ntohs(address.sin_port), 5s, [] { return false; });
    close(closed);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.Reason(), "Connection refused");
    // Names under .invalid are reserved never to resolve, so the lookup fails on any network.
    const hq5n::protocol::Status unknown =
        ReachBroker("no-such-host.invalid", 1883, 5s, [] { return false; });
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.Error().kind, hq5n::protocol::FailureKind::Missing);
    EXPECT_EQ(unknown.Reason().find("串口"), std::string::npos) << unknown.Reason();
}

} // namespace
