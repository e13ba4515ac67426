#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace hq5n::line {

// The folder records of owed requests live in, made when missing; none when no folder can be had,
// and then nothing is kept.
std::optional<std::filesystem::path> RecordFolder();

// What tells this program's records from other users' in the folder: each writes only its own,
// and reads everyone's.
std::string RecordOwner();

} // namespace hq5n::line
