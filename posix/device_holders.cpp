#include "posix/device_holders.h"

#include "language/translation.h"
#include "posix/stable_links.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <mutex>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace hq5n::posix {

namespace {

constexpr std::string_view kPtySlaves = "/dev/pts/";
// A process with more descriptors than this (a browser, an editor, a server) is read in parts of
// this many descriptor numbers, shared out among the workers: reading links costs the same few
// microseconds each whatever they name, so a busy desktop's search is only made shorter by
// reading several at once.
constexpr long kPart = 1024;
constexpr unsigned kMostWorkers = 8;
constexpr int kMostInOneFolder = 4;

using LinkBuffer = std::array<char, 4096>;

// A descriptor's link text, in `target`; empty when it cannot be read.
std::string_view LinkText(int dir, const char* name, LinkBuffer& target) {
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

// The number after `key` on its line of a /proc text file.
std::optional<long> Field(const std::string& path, std::string_view key) {
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line))
        if (line.starts_with(key)) {
            long value = -1;
            const auto first = line.find_first_not_of(" \t", key.size());
            if (first != std::string::npos &&
                std::from_chars(line.data() + first, line.data() + line.size(), value).ec == std::errc())
                return value;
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

// One process whose descriptors are being read, by one worker or several.
struct Process {
    Process(long number, std::string exe, int fdDir)
        : pid(number)
        , program(std::move(exe))
        , dir(fdDir) {}
    ~Process() { Listed(); }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Its folder is closed as soon as it has been read: one held open for every process looked
    // at grows our descriptor table past its first 64, and each growth while the workers share the
    // table waits for the kernel's RCU grace period (30 to 40 ms of a search through 500
    // processes).
    void Listed() {
        if (dir >= 0)
            ::close(dir);
        dir = -1;
    }

    const long pid;
    const std::string program; // the text of its program link
    int dir;                   // its descriptor folder, while it is being read
    std::atomic<bool> holds{false};
    std::atomic<bool> relays{false}; // holds the master of the pseudo-terminal
    int listing = 0;                 // workers in its folder now, under the search's lock
    int partsLeft = 0;               // parts not listed yet, under the search's lock
};

// The open descriptors of a process numbered from `from` up to `to`.
struct Part {
    Process* process;
    long from;
    long to;
};

class Search {
  public:
    explicit Search(const std::string& device)
        : m_ptyIndex(PtyIndex(device))
        , m_names(StableLinks(device)) {
        // The names a process's open file shows for the device: its own path and its stable links.
        m_names.push_back(device);
        if (stat(device.c_str(), &m_device) != 0)
            m_device = {};
    }

    std::vector<std::string> Holders() {
        m_pids = OtherProcesses();
        std::vector<std::jthread> workers;
        const unsigned wanted = std::min(kMostWorkers, std::max(1u, std::thread::hardware_concurrency()));
        try {
            while (workers.size() + 1 < wanted)
                workers.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            // No more threads to be had: those running and this one share what is left.
        }
        Work();
        for (auto& worker : workers)
            worker.join();
        std::vector<const Process*> found;
        for (const Process& process : m_processes)
            if (process.holds && !process.relays)
                found.push_back(&process);
        std::sort(found.begin(), found.end(),
                  [](const Process* a, const Process* b) { return a->pid < b->pid; });
        std::vector<std::string> holders;
        for (const Process* process : found) {
            const std::string pid = std::to_string(process->pid);
            holders.push_back(ProgramName(pid, process->program) + language::Tr("(进程 {1})", {pid}));
        }
        return holders;
    }

  private:
    // Each worker takes the next process, or a part of a large one that another worker found: the
    // processes themselves are shared out, since a machine with many ordinary programs costs as
    // much in opening them as in reading their few descriptors each.
    void Work() {
        LinkBuffer target{};
        for (;;) {
            if (const std::optional<Part> part = TakePart()) {
                ListPart(*part, target);
                continue;
            }
            if (const std::size_t next = m_nextPid++; next < m_pids.size()) {
                Open(m_pids[next], target);
                continue;
            }
            // Nothing left to open, but a large process that another worker is opening may still
            // be shared out: the last one opened would otherwise be read by its worker alone.
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return m_opening == 0 || FreePart() != m_parts.end(); });
            if (m_opening == 0 && FreePart() == m_parts.end())
                return;
        }
    }

    // The first part of a process that is not busy already. More workers than kMostInOneFolder in
    // one process's folder only wait on each other in the kernel: 8 made the search through one
    // process of 20,000 descriptors slower than 4. Parts left for a busy process are taken by
    // the workers in it as they finish theirs.
    std::optional<Part> TakePart() {
        const std::lock_guard lock(m_mutex);
        const auto free = FreePart();
        if (free == m_parts.end())
            return std::nullopt;
        const Part part = *free;
        m_parts.erase(free);
        ++part.process->listing;
        return part;
    }

    // Under the search's lock.
    std::deque<Part>::iterator FreePart() {
        return std::find_if(m_parts.begin(), m_parts.end(),
                            [](const Part& part) { return part.process->listing < kMostInOneFolder; });
    }

    void ListPart(const Part& part, LinkBuffer& target) {
        List(part, target);
        {
            const std::lock_guard lock(m_mutex);
            --part.process->listing;
            if (--part.process->partsLeft == 0)
                part.process->Listed();
        }
        m_changed.notify_all();
    }

    // Counted as opening while it runs: the workers with nothing left to open wait for the parts
    // it may share out.
    void Open(long number, LinkBuffer& target) {
        {
            const std::lock_guard lock(m_mutex);
            ++m_opening;
        }
        ReadProcess(number, target);
        {
            const std::lock_guard lock(m_mutex);
            --m_opening;
        }
        m_changed.notify_all();
    }

    // Reads process `number`'s descriptors, a large process in parts that any worker may take.
    void ReadProcess(long number, LinkBuffer& target) {
        const std::string base = "/proc/" + std::to_string(number);
        // Kernel threads, most of an idle machine's processes, run no program and hold no device a
        // user opened: one look at the program link spares reading their descriptors.
        const ssize_t programLength = readlink((base + "/exe").c_str(), target.data(), target.size());
        if (programLength < 0)
            return;
        const int dir = ::open((base + "/fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0)
            return;
        // How many it holds, where the kernel says (Linux 6.2 on; 0 before).
        struct stat folder {};
        const long count = fstat(dir, &folder) == 0 ? static_cast<long>(folder.st_size) : 0;
        Process* process = nullptr;
        {
            const std::lock_guard lock(m_mutex);
            process = &m_processes.emplace_back(
                number, std::string(target.data(), static_cast<std::size_t>(programLength)), dir);
        }
        // A large one in parts up to the size of its descriptor table, each listed from its own
        // first number on: the listing is what tells which are open, exactly, whatever the process
        // opens and closes meanwhile. This worker lists the first part; any may take the others.
        const std::optional<long> table =
            count == 0 || count >= kPart ? Field(base + "/status", "FDSize:") : std::nullopt;
        if (!table || *table <= kPart) {
            List({process, 0, std::numeric_limits<long>::max()}, target);
            process->Listed();
            return;
        }
        {
            const std::lock_guard lock(m_mutex);
            ++process->listing;
            process->partsLeft = 1;
            for (long from = kPart; from < *table; from += kPart, ++process->partsLeft)
                m_parts.push_back({process, from, from + kPart});
        }
        m_changed.notify_all();
        ListPart({process, 0, kPart}, target);
    }

    bool Done(const Process& process) const { return process.holds && (process.relays || !m_ptyIndex); }

    void Look(Process& process, const char* fd, std::string_view link) {
        if (std::find(m_names.begin(), m_names.end(), link) != m_names.end() && SameDevice(process, fd))
            process.holds = true;
        else if (m_ptyIndex && (link == "/dev/ptmx" || link == "/dev/pts/ptmx") &&
                 Field("/proc/" + std::to_string(process.pid) + "/fdinfo/" + fd, "tty-index:") == m_ptyIndex)
            process.relays = true;
    }

    // A file of the device's name is the device only on the same file system: a container's or a
    // chroot's devpts numbers its terminals from 0 as the host's does. Only a terminal's node is
    // looked at, which no hung mount can hold up.
    bool SameDevice(const Process& process, const char* fd) const {
        struct stat file {};
        if (m_device.st_rdev == 0 || fstatat(process.dir, fd, &file, 0) != 0)
            return true;
        return file.st_rdev == m_device.st_rdev && file.st_dev == m_device.st_dev;
    }

    void List(const Part& part, LinkBuffer& target) {
        Process& process = *part.process;
        // A descriptor of its own for the listing, which closedir closes: the process keeps its
        // folder's for reading the links. The folder's position is a descriptor's number plus two
        // (after "." and "..").
        const int dir = ::openat(process.dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* fds = dir >= 0 && lseek(dir, part.from + 2, SEEK_SET) >= 0 ? fdopendir(dir) : nullptr;
        if (!fds) {
            if (dir >= 0)
                ::close(dir);
            return;
        }
        while (const dirent* fd = readdir(fds)) {
            long number = 0;
            const std::string_view name = fd->d_name;
            if (std::from_chars(name.data(), name.data() + name.size(), number).ec != std::errc())
                continue;
            if (number >= part.to)
                break;
            if (const std::string_view link = LinkText(process.dir, fd->d_name, target); !link.empty())
                Look(process, fd->d_name, link);
            if (Done(process))
                break;
        }
        closedir(fds);
    }

    const std::optional<int> m_ptyIndex;
    std::vector<std::string> m_names;
    struct stat m_device {};
    std::vector<long> m_pids;
    std::atomic<std::size_t> m_nextPid{0};
    std::mutex m_mutex; // over the three below
    std::deque<Process> m_processes;
    std::deque<Part> m_parts;
    int m_opening = 0;                 // workers opening a process, which may share it out in parts
    std::condition_variable m_changed; // a part or an opening done
};

} // namespace

std::vector<std::string> OtherHolders(const std::string& device) { return Search(device).Holders(); }

std::string HolderNames(const std::vector<std::string>& holders) {
    std::string names;
    for (const std::string& holder : holders)
        names += (names.empty() ? "" : "、") + holder;
    return names;
}

} // namespace hq5n::posix
