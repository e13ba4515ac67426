#include "line/record_folder.h"

namespace hq5n::line {

std::optional<std::filesystem::path> RecordFolder() {
    // The user's own temporary folder (under the profile, closed to other users).
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error) / "hq5n";
    if (error)
        return std::nullopt;
    std::filesystem::create_directories(folder, error);
    if (!std::filesystem::is_directory(folder, error))
        return std::nullopt;
    return folder;
}

// One user's folder holds one user's records.
std::string RecordOwner() { return "own"; }

} // namespace hq5n::line
