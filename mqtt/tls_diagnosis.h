#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace hq5n::mqtt {

// Why TLS with the broker at `host`:`port` fails, found by trying it once more with the OpenSSL
// that libmosquitto loaded, whose every failure libmosquitto calls "TLS error": a CA file that
// holds no certificate, a port that speaks no TLS, a certificate from an authority not trusted,
// one that names another host, or OpenSSL's own words for anything else. The authorities are
// those of `caFile`, else of the folder `caPath`. Nothing when this try succeeds or cannot be made.
std::optional<std::string> TlsFailure(const std::string& host, std::uint16_t port,
                                      const std::optional<std::string>& caFile, const char* caPath);

} // namespace hq5n::mqtt
