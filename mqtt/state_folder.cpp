/*
 * Picks the folder for kept state from the environment, makes it if needed and gives the path of a
 * file in it; a second helper turns free text into characters fit for a file name.
 */
#include "mqtt/state_folder.h"

#include "language/translation.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace hq5n::mqtt {

using language::Tr;

protocol::Result<std::string> StateFile(const std::string& fileName) {
    std::filesystem::path folder;
    // A variable set but empty counts as unset, so the next one is tried.
    if (const char* service = std::getenv("STATE_DIRECTORY"); service && *service) {
        // systemd names every directory of StateDirectory=, separated by colons; the first is ours.
        const std::string_view all(service);
        // "/a:/b" gives "/a"; without a colon, find returns npos and substr takes the whole text.
        folder = std::string(all.substr(0, all.find(':')));
    } else if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/') {
        // Reached only with an absolute path; a relative one falls through to HOME.
        folder = std::filesystem::path(state) / "hq5n";
    } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
        folder = std::filesystem::path(home) / ".local" / "state" / "hq5n";
    } else {
        return protocol::Failure{protocol::FailureKind::Invalid,
                                 Tr("no folder to keep readings in: neither XDG_STATE_HOME nor HOME is set")};
    }
    // With an error_code, a failure comes back as a result instead of an exception; a folder
    // already there is no error.
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return protocol::Failure{
            protocol::FailureKind::System,
            Tr("cannot make the folder {1} to keep readings in: {2}", {folder.string(), error.message()})};
    return (folder / fileName).string();
}

// Works byte by byte, so the length stays the same: "a/b c" becomes "a+b_c". A '+' in the text
// itself becomes '_', so '+' in the result always stands for a slash.
std::string FileNamePart(std::string_view text) {
    std::string part;
    for (const char c : text)
        part.push_back(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' ? c
                       : c == '/'                                                                      ? '+'
                                                                                                       : '_');
    return part;
}

} // namespace hq5n::mqtt
