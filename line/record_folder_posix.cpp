#include "line/record_folder.h"

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace hq5n::line {

namespace {

// A folder that is ours alone: a real folder, not a link, owned by us and closed to others, so
// that nobody else can put a record in our way.
bool OursAlone(const std::filesystem::path& folder) {
    struct stat status {};
    return lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == geteuid() &&
           (status.st_mode & 077) == 0;
}

} // namespace

std::optional<std::filesystem::path> RecordFolder() {
    // The user's runtime folder lasts until logout and is the user's alone; without one (a
    // service, cron), a folder of ours in /tmp.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::filesystem::path folder =
        runtime && *runtime == '/' ? std::filesystem::path(runtime) / "hq5n"
                                   : std::filesystem::path("/tmp") / ("hq5n-" + std::to_string(geteuid()));
    mkdir(folder.c_str(), 0700);
    if (!OursAlone(folder))
        return std::nullopt;
    return folder;
}

} // namespace hq5n::line
