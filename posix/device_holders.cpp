#include "posix/device_holders.h"

#include "posix/stable_links.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <string_view>
#include <unistd.h>

namespace hq5n::posix {

namespace {

constexpr std::string_view kPtySlaves = "/dev/pts/";

// A descriptor's link text, in `target`; empty when it cannot be read.
std::string_view LinkText(int dir, const char* name, std::array<char, 4096>& target) {
    const ssize_t n = readlinkat(dir, name, target.data(), target.size());
    return n > 0 ? std::string_view(target.data(), static_cast<std::size_t>(n)) : std::string_view();
}

// N of /dev/pts/N.
std::optional<int> PtyIndex(std::string_view device) {
    if (!device.starts_with(kPtySlaves))
        return std::nullopt;
    int index = -1;
    const std::string_view number = device.substr(kPtySlaves.size());
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), index);
    return error == std::errc() && end == number.data() + number.size() ? std::optional(index) : std::nullopt;
}

// The slave a pseudo-terminal master descriptor belongs to, from its fdinfo's "tty-index:" line.
std::optional<int> MasterIndex(const std::string& pid, const char* fd) {
    std::ifstream info("/proc/" + pid + "/fdinfo/" + fd);
    std::string line;
    constexpr std::string_view kKey = "tty-index:";
    while (std::getline(info, line))
        if (line.starts_with(kKey)) {
            int index = -1;
            const auto first = line.find_first_not_of(" \t", kKey.size());
            if (first != std::string::npos &&
                std::from_chars(line.data() + first, line.data() + line.size(), index).ec == std::errc())
                return index;
        }
    return std::nullopt;
}

std::string ProgramName(const std::string& pid, std::string_view exe) {
    // The link's text only: the program file itself is never looked at.
    std::string name(exe.substr(exe.find_last_of('/') + 1));
    if (const auto deleted = name.rfind(" (deleted)"); deleted != std::string::npos)
        name.erase(deleted);
    if (!name.empty())
        return name;
    std::ifstream cmdline("/proc/" + pid + "/cmdline", std::ios::binary);
    std::string first;
    if (std::getline(cmdline, first, '\0') && !first.empty())
        return first.substr(first.find_last_of('/') + 1);
    return "?";
}

std::vector<long> OtherProcesses() {
    std::vector<long> pids;
    DIR* proc = opendir("/proc");
    if (!proc)
        return pids;
    const long self = getpid();
    while (const dirent* entry = readdir(proc)) {
        long pid = 0;
        const std::string_view name = entry->d_name;
        const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (error == std::errc() && end == name.data() + name.size() && pid != self)
            pids.push_back(pid);
    }
    closedir(proc);
    std::sort(pids.begin(), pids.end());
    return pids;
}

} // namespace

std::vector<std::string> OtherHolders(const std::string& device) {
    // The names a process's open file shows for the device: its own path and its stable links.
    std::vector<std::string> names = StableLinks(device);
    names.push_back(device);
    const std::optional<int> ptyIndex = PtyIndex(device);
    std::vector<std::string> holders;
    std::array<char, 4096> target{};
    for (const long number : OtherProcesses()) {
        const std::string pid = std::to_string(number);
        const std::string base = "/proc/" + pid;
        // Kernel threads, most of an idle machine's processes, run no program and hold no device
        // a user opened: one look at the program link spares reading their descriptors.
        std::array<char, 4096> program{};
        const ssize_t programLength = readlink((base + "/exe").c_str(), program.data(), program.size());
        if (programLength < 0)
            continue;
        const int dir = ::open((base + "/fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* fds = dir >= 0 ? fdopendir(dir) : nullptr;
        if (!fds) {
            if (dir >= 0)
                ::close(dir);
            continue;
        }
        bool holds = false;
        bool relays = false;
        while (const dirent* fd = readdir(fds)) {
            const std::string_view link = LinkText(dir, fd->d_name, target);
            if (link.empty())
                continue;
            if (std::find(names.begin(), names.end(), link) != names.end())
                holds = true;
            else if (ptyIndex && (link == "/dev/ptmx" || link == "/dev/pts/ptmx") &&
                     MasterIndex(pid, fd->d_name) == ptyIndex)
                relays = true;
            if (holds && (relays || !ptyIndex))
                break;
        }
        closedir(fds);
        if (holds && !relays)
            holders.push_back(
                ProgramName(pid, std::string_view(program.data(), static_cast<std::size_t>(programLength))) +
                "(进程 " + pid + ")");
    }
    return holders;
}

std::string HolderNames(const std::vector<std::string>& holders) {
    std::string names;
    for (const std::string& holder : holders)
        names += (names.empty() ? "" : "、") + holder;
    return names;
}

} // namespace hq5n::posix
