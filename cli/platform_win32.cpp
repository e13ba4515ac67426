#include "cli/platform.h"

#include "language/translation.h"
#include "win32/link/utf16_text.h"
#include "win32/link/win32_line.h"

namespace hq5n::cli {

// Neither --demo nor --mqtt is declared here, so neither is ever asked for.

void DeclarePlatformOptions(CLI::App&, QueryOptions&, PlatformOptionText&) {}

std::optional<UsageError> CheckPlatformOptions(const CLI::App&, const PlatformOptionText&, QueryOptions&) {
    return std::nullopt;
}

protocol::Result<std::unique_ptr<Demo>> StartDemo() {
    return protocol::Failure{protocol::FailureKind::Invalid,
                             language::Tr("no simulated transmitter on Windows")};
}

protocol::Result<std::unique_ptr<Publisher>> StartPublisher(const QueryOptions&) {
    return std::unique_ptr<Publisher>();
}

// There is no plant's page on Windows to show a scan.
void KeepScanResult(const QueryOptions&, const std::string&) {}
std::optional<std::string> ScanResultPath(const QueryOptions&) { return std::nullopt; }

reader::DeviceAccess Devices() {
    return {win32::OpenWin32Line, [](const std::string& portName) {
                const std::wstring path = win32::DevicePath(portName);
                return win32::Utf8(path.substr(path.find_last_of(L'\\') + 1));
            }};
}

// A Windows service would say so through the service control manager; the reader is none.
void TellServiceManager(const std::string&) {}

} // namespace hq5n::cli
