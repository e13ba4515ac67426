/*
 * Scans one folder for symbolic links whose stored target equals the device path, and returns
 * their full paths sorted.
 */
#include "posix/stable_links.h"

#include <algorithm>
#include <filesystem>

namespace hq5n::posix {

std::vector<std::string> StableLinks(const std::string& device, const std::string& byIdDir) {
    namespace fs = std::filesystem;
    std::vector<std::string> links;
    std::error_code error;
    // A folder that can't be opened yields no entries, so the result is empty.
    for (const fs::directory_entry& entry : fs::directory_iterator(byIdDir, error)) {
        if (!entry.is_symlink(error))
            continue;
        fs::path target = fs::read_symlink(entry.path(), error);
        if (error)
            continue;
        // In /dev/serial/by-id the text "../../ttyUSB0" becomes /dev/ttyUSB0.
        if (target.is_relative())
            target = (entry.path().parent_path() / target).lexically_normal();
        if (target == device)
            links.push_back(fs::absolute(entry.path(), error).string());
    }
    std::sort(links.begin(), links.end());
    return links;
}

} // namespace hq5n::posix
