#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace hq5n::cli {

// One `key = value` line of a config file.
struct ConfigEntry {
    std::string key;
    std::string value;
    int line;
};

// What is wrong with a config file, as `FILE:LINE: what`.
struct ConfigProblem {
    std::string message;
};

// The entries of a config file's `text`, in order: `key = value` lines, `#` starting a comment
// (a line of its own, or after a blank), a value in quotes taken without them. A byte-order mark
// (as Notepad writes one) and CRLF line ends are taken as they are meant. `known` names the keys
// there are: an unknown one is named with the nearest known key, a key given twice with both lines.
std::variant<std::vector<ConfigEntry>, ConfigProblem>
ReadConfig(const std::string& file, std::string_view text, const std::vector<std::string>& known);

// The known name nearest to `name`, if one is near enough to be what was meant.
std::string NearestName(std::string_view name, const std::vector<std::string>& known);

} // namespace hq5n::cli
