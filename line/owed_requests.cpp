#include "line/owed_requests.h"

#include "line/record_folder.h"
#include "protocol/ledger_record.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>
#include <tuple>
#include <vector>

namespace hq5n::line {

using namespace hq5n::protocol;

namespace {

namespace fs = std::filesystem;

// More than any record of a ledger's few requests: a larger file is nothing of ours.
constexpr std::uintmax_t kLargestRecord = 64 * 1024;

LedgerClocks Now() { return {RequestLedger::Clock::now(), std::chrono::system_clock::now()}; }

// The files of a line's records start with its identity's first part, with nothing but letters,
// digits and '_': dev136.3-on-0.24 is dev136_3_on_0_24. The record names the whole identity inside,
// so two lines whose names come out alike, or a device made anew, never mix.
std::string RecordStem(const std::string& identity) {
    std::string name = identity.substr(0, identity.find(' '));
    for (char& c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            c = '_';
    return name + '.';
}

constexpr std::string_view kRecordEnd = ".owed";

std::string ReadRecord(const fs::path& path) {
    std::error_code error;
    if (!fs::is_regular_file(path, error) || fs::file_size(path, error) > kLargestRecord)
        return {};
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

std::string RecordName(const Line& line, LineSpeed speed) {
    if (line.LineFraming() != Framing::Rtu)
        return {};
    return line.SetsSpeed() ? line.Identity() + ' ' + std::to_string(BitsPerSecond(speed)) + "bit/s"
                            : line.Identity();
}

void LeaveOwedRequests(const std::string& device, const RequestLedger& ledger,
                       const std::optional<RequestLedger::Unanswered>& sending) {
    const std::optional<fs::path> folder = RecordFolder();
    if (!folder || device.empty())
        return;
    // Each program writes its own user's file alone: another user's cannot be replaced in a folder
    // shared as the locks are, and may not be.
    const fs::path path = *folder / (RecordStem(device) + RecordOwner() + std::string(kRecordEnd));
    std::error_code error;
    std::vector<RequestLedger::Unanswered> owed(ledger.Owed().begin(), ledger.Owed().end());
    if (sending)
        owed.push_back(*sending);
    if (owed.empty()) {
        fs::remove(path, error);
        return;
    }
    // Written aside and renamed into place, so that the next program reads a whole record or none.
    fs::path partial = path;
    partial += ".new";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << LedgerRecordText(device, owed, Now());
        if (!out.flush())
            return;
    }
    // Readable by every program that may open the line, whatever the umask (a service's is 077).
    fs::permissions(partial,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                        fs::perms::others_read,
                    error);
    fs::rename(partial, path, error);
}

void TakeOwedRequests(const std::string& device, RequestLedger& ledger) {
    const std::optional<fs::path> folder = RecordFolder();
    if (!folder || device.empty())
        return;
    // Every user's records of the line count: each only ever adds doubt, never a value.
    const std::string stem = RecordStem(device);
    const std::string own = stem + RecordOwner() + std::string(kRecordEnd);
    const std::string ours = '.' + RecordOwner() + std::string(kRecordEnd); // any line's
    const LedgerClocks now = Now();
    const auto pastEveryHorizon = fs::file_time_type::clock::now() - kLongestHorizon;
    std::vector<RequestLedger::Unanswered> owed;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(*folder, error)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(stem) || !name.ends_with(kRecordEnd)) {
            // Our records of lines that are never opened again (a pseudo-terminal's number, an
            // adapter gone) would pile up, and every open reads the folder: once past every horizon
            // they are of no use to anyone.
            if (name.ends_with(ours) && entry.last_write_time(error) < pastEveryHorizon && !error)
                fs::remove(entry.path(), error);
            continue;
        }
        const std::string text = ReadRecord(entry.path());
        if (name == own)
            fs::remove(entry.path(), error);
        const std::vector<RequestLedger::Unanswered> more = ParseLedgerRecord(text, device, now);
        owed.insert(owed.end(), more.begin(), more.end());
    }
    // In the order they went out, each once: a program that took another's records passes them on.
    const auto sooner = [](const auto& a, const auto& b) {
        return std::tie(a.sent, a.station, a.function, a.dataBytes) <
               std::tie(b.sent, b.station, b.function, b.dataBytes);
    };
    std::sort(owed.begin(), owed.end(), sooner);
    owed.erase(std::unique(owed.begin(), owed.end(),
                           [&](const auto& a, const auto& b) { return !sooner(a, b) && !sooner(b, a); }),
               owed.end());
    ledger.TakeOwed(owed, now.steady);
}

} // namespace hq5n::line
