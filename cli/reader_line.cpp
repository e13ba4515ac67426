/*
 * Picks the network line or the serial device from the port's name; the choice Open makes holds,
 * even when opening fails, until the next Open.
 */
#include "cli/reader_line.h"

#include "net/network_address.h"
#include "protocol/typed_text.h"

namespace hq5n::cli {

bool ReaderLine::Open(const std::string& path, protocol::LineSpeed speed) {
    // Both lines are closed, since the new name may pick the other one and leave the old one open.
    Close();
    m_networked = net::IsNetworkPortName(path);
    m_address = std::string(protocol::Trimmed(path));
    return m_networked ? m_network.Open(path, speed) : m_device.Open(path, speed);
}

void ReaderLine::Close() {
    m_network.Close();
    m_device.Close();
}

std::string ReaderLine::DevicePath(const std::string& portName) {
    if (!net::IsNetworkPortName(portName))
        return decltype(m_device)::DevicePath(portName);
    return std::string(protocol::Trimmed(portName));
}

std::string ReaderLine::FailureReason(const std::string& devicePath) const {
    return m_networked ? m_network.FailureReason() : m_device.FailureReason(devicePath);
}

} // namespace hq5n::cli
