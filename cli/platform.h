#pragma once

#include "cli/query_options.h"
#include "protocol/result.h"
#include "reader/reading.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hq5n::cli {

// What the reader can do on one platform and not the other, in a file of each platform's own
// (platform_posix.cpp, platform_win32.cpp): Windows has no pseudo-terminal for the simulated
// transmitter, and Debian builds libmosquitto and CivetWeb (the plant's page) for no Windows
// toolchain.

// The texts the platform's own options were given, until they are checked.
struct PlatformOptionText {
    std::string mqtt, mqttCredentials, mqttCa, mqttKeep, mqttLinger, discoveryPrefix, names, http;
};

// Declares the options only this platform has.
void DeclarePlatformOptions(CLI::App& app, QueryOptions& options, PlatformOptionText& text);
// Checks what they were given into `options`: nothing, or what is wrong.
std::optional<UsageError> CheckPlatformOptions(const CLI::App& app, const PlatformOptionText& text,
                                               QueryOptions& options);

// The built-in simulated transmitter, serving while it lives.
class Demo {
  public:
    virtual ~Demo() = default;
    // The port it answers on.
    virtual std::string Port() const = 0;
};
protocol::Result<std::unique_ptr<Demo>> StartDemo();

// Where readings go besides the output: a broker, the plant's page, or both.
class Publisher {
  public:
    virtual ~Publisher() = default;
    virtual void Publish(const reader::Reading& reading) = 0;
    // Lets what is left go out, as long as the far end takes it.
    virtual void Finish() = 0;
    // What has become of the far end since the last call, a line each.
    virtual std::vector<std::string> TakeNews() = 0;
    // Readings that could not be published.
    virtual int Missed() const = 0;
    // The figures of serving the line's Modbus TCP clients, as JSON, where the outlet says them.
    virtual void PublishServing(const std::string& /*json*/) {}
};
// The publisher the options ask for, connected and serving; none when they ask for none.
protocol::Result<std::unique_ptr<Publisher>> StartPublisher(const QueryOptions& options);

// Keeps what a scan of `options.port` found (a JSON object) where the plant's page of a later poll
// of the same port shows it; a scan that cannot keep it says nothing of it, since its findings are
// on standard output anyway.
void KeepScanResult(const QueryOptions& options, const std::string& json);
// Where that is kept: a file of the state folder named by the port, or nothing.
std::optional<std::string> ScanResultPath(const QueryOptions& options);

// This platform's serial devices, for the reader.
reader::DeviceAccess Devices();

// Tells the service manager that runs the reader, if one does, how the run goes: systemd's
// notification lines ("READY=1", "WATCHDOG=1", "STATUS=…"), a line each. Nothing without one.
void TellServiceManager(const std::string& state);

} // namespace hq5n::cli
