#include "line/record_folder.h"

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace hq5n::line {

namespace {

// A folder that is ours alone: a real folder, not a link, owned by us and closed to others.
bool OursAlone(const std::filesystem::path& folder) {
    struct stat status {};
    return lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == geteuid() &&
           (status.st_mode & 077) == 0;
}

// A folder shared as the serial locks' own is: a real folder, open to everyone, where only a file's
// owner may replace or remove it.
bool SharedAsLocks(const std::filesystem::path& folder) {
    struct stat status {};
    return lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
           (status.st_mode & 01777) == 01777;
}

} // namespace

std::optional<std::filesystem::path> RecordFolder() {
    // Beside the serial locks, so that every program that can open a device finds the records about
    // it: the window and a service, cron and a desktop, root and a user.
    for (const char* locks : {"/run/lock", "/var/lock"}) {
        const std::filesystem::path folder = std::filesystem::path(locks) / "hq5n";
        if (mkdir(folder.c_str(), 01777) == 0)
            chmod(folder.c_str(), 01777); // past the umask
        if (SharedAsLocks(folder))
            return folder;
    }
    // Without a shared folder, the user's runtime folder, or a folder of ours in /tmp.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::filesystem::path folder =
        runtime && *runtime == '/' ? std::filesystem::path(runtime) / "hq5n"
                                   : std::filesystem::path("/tmp") / ("hq5n-" + std::to_string(geteuid()));
    mkdir(folder.c_str(), 0700);
    if (!OursAlone(folder))
        return std::nullopt;
    return folder;
}

std::string RecordOwner() { return std::to_string(geteuid()); }

} // namespace hq5n::line
