#include "cli/platform.h"

namespace hq5n::cli {

// Neither --demo nor --mqtt is declared here, so neither is ever asked for.

void DeclarePlatformOptions(CLI::App&, QueryOptions&, PlatformOptionText&) {}

std::optional<UsageError> CheckPlatformOptions(const CLI::App&, const PlatformOptionText&, QueryOptions&) {
    return std::nullopt;
}

protocol::Result<std::unique_ptr<Demo>> StartDemo() {
    return protocol::Failure{"no simulated transmitter on Windows"};
}

protocol::Result<std::unique_ptr<Publisher>> StartPublisher(const QueryOptions&) {
    return std::unique_ptr<Publisher>();
}

// A Windows service would say so through the service control manager; the reader is none.
void TellServiceManager(const std::string&) {}

} // namespace hq5n::cli
