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
#include <thread>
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

// A process that runs a program, and the descriptors it had open when looked at.
struct Process {
    std::string pid;
    std::string program; // the program link's text
    std::vector<std::string> descriptors;
};

// Every other process that runs a program. Kernel threads, most of an idle machine's processes,
// run none and hold no device a user opened: one look at the program link spares reading their
// descriptors.
std::vector<Process> ProgramProcesses() {
    std::vector<Process> processes;
    std::array<char, 4096> program{};
    for (const long number : OtherProcesses()) {
        Process process{std::to_string(number), {}, {}};
        const std::string base = "/proc/" + process.pid;
        const ssize_t length = readlink((base + "/exe").c_str(), program.data(), program.size());
        if (length < 0)
            continue;
        process.program.assign(program.data(), static_cast<std::size_t>(length));
        DIR* fds = opendir((base + "/fd").c_str());
        if (!fds)
            continue;
        while (const dirent* fd = readdir(fds))
            if (fd->d_name[0] != '.')
                process.descriptors.emplace_back(fd->d_name);
        closedir(fds);
        processes.push_back(std::move(process));
    }
    return processes;
}

// What one descriptor is to us.
enum class Sight : char { Nothing, Holds, Relays };

// Descriptors a helper thread is worth: below this a thread costs more to start than it saves.
constexpr std::size_t kDescriptorsPerWorker = 512;

} // namespace

std::vector<std::string> OtherHolders(const std::string& device) {
    // The names a process's open file shows for the device: its own path and its stable links.
    std::vector<std::string> names = StableLinks(device);
    names.push_back(device);
    const std::optional<int> ptyIndex = PtyIndex(device);
    const std::vector<Process> processes = ProgramProcesses();
    struct Descriptor {
        std::size_t process;
        const std::string* name;
    };
    std::vector<Descriptor> descriptors;
    for (std::size_t i = 0; i < processes.size(); ++i)
        for (const std::string& name : processes[i].descriptors)
            descriptors.push_back({i, &name});
    // Every descriptor is a system call, on a busy desktop tens of thousands, many of them in one
    // process: the descriptors are shared out over the machine's cores, so that the search's time
    // does not grow with the machine the way its work does.
    std::vector<Sight> sights(descriptors.size(), Sight::Nothing);
    const std::size_t workers = std::clamp<std::size_t>(descriptors.size() / kDescriptorsPerWorker, 1,
                                                        std::max(1u, std::thread::hardware_concurrency()));
    const auto look = [&](std::size_t first) {
        std::array<char, 4096> target{};
        for (std::size_t i = first; i < descriptors.size(); i += workers) {
            const std::string& pid = processes[descriptors[i].process].pid;
            const std::string& fd = *descriptors[i].name;
            const std::string_view link = LinkText(AT_FDCWD, ("/proc/" + pid + "/fd/" + fd).c_str(), target);
            if (link.empty())
                continue;
            if (std::find(names.begin(), names.end(), link) != names.end())
                sights[i] = Sight::Holds;
            else if (ptyIndex && (link == "/dev/ptmx" || link == "/dev/pts/ptmx") &&
                     MasterIndex(pid, fd.c_str()) == ptyIndex)
                sights[i] = Sight::Relays;
        }
    };
    std::vector<std::thread> helpers;
    for (std::size_t worker = 1; worker < workers; ++worker)
        helpers.emplace_back(look, worker);
    look(0);
    for (std::thread& helper : helpers)
        helper.join();

    std::vector<char> holds(processes.size(), 0), relays(processes.size(), 0);
    for (std::size_t i = 0; i < descriptors.size(); ++i) {
        if (sights[i] == Sight::Holds)
            holds[descriptors[i].process] = 1;
        else if (sights[i] == Sight::Relays)
            relays[descriptors[i].process] = 1;
    }
    std::vector<std::string> holders;
    for (std::size_t i = 0; i < processes.size(); ++i)
        if (holds[i] && !relays[i])
            holders.push_back(ProgramName(processes[i].pid, processes[i].program) + "(进程 " +
                              processes[i].pid + ")");
    return holders;
}

std::string HolderNames(const std::vector<std::string>& holders) {
    std::string names;
    for (const std::string& holder : holders)
        names += (names.empty() ? "" : "、") + holder;
    return names;
}

} // namespace hq5n::posix
