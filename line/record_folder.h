#pragma once

#include <filesystem>
#include <optional>

namespace hq5n::line {

// The folder this user's records of owed requests live in, made when missing; none when no folder
// of ours can be had, and then nothing is kept.
std::optional<std::filesystem::path> RecordFolder();

} // namespace hq5n::line
