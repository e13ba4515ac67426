#include "line/owed_requests.h"

#include "line/record_folder.h"
#include "protocol/ledger_record.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace hq5n::line {

using namespace hq5n::protocol;

namespace {

namespace fs = std::filesystem;

// More than any record of a ledger's few requests: a larger file is nothing of ours.
constexpr std::uintmax_t kLargestRecord = 64 * 1024;

LedgerClocks Now() { return {RequestLedger::Clock::now(), std::chrono::system_clock::now()}; }

// One file a device path, named from it with nothing but letters, digits and '_': /dev/pts/3 is
// _dev_pts_3. The record names the whole identity inside, so two lines whose names come out
// alike, or a device made anew under the same path, never mix.
std::optional<fs::path> RecordPath(const std::string& identity) {
    const std::optional<fs::path> folder = RecordFolder();
    if (!folder)
        return std::nullopt;
    std::string name = identity.substr(0, identity.find(' '));
    for (char& c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            c = '_';
    return *folder / (name + ".owed");
}

} // namespace

std::string RecordName(const Line& line, LineSpeed speed) {
    return line.SetsSpeed() ? line.Identity() + ' ' + std::to_string(BitsPerSecond(speed)) + "bit/s"
                            : line.Identity();
}

void LeaveOwedRequests(const std::string& device, const RequestLedger& ledger,
                       const std::optional<RequestLedger::Unanswered>& sending) {
    const std::optional<fs::path> path = RecordPath(device);
    if (!path)
        return;
    std::error_code error;
    std::vector<RequestLedger::Unanswered> owed(ledger.Owed().begin(), ledger.Owed().end());
    if (sending)
        owed.push_back(*sending);
    if (owed.empty()) {
        fs::remove(*path, error);
        return;
    }
    // Written aside and renamed into place, so that the next program reads a whole record or none.
    fs::path partial = *path;
    partial += ".new";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << LedgerRecordText(device, owed, Now());
        if (!out.flush())
            return;
    }
    fs::rename(partial, *path, error);
}

void TakeOwedRequests(const std::string& device, RequestLedger& ledger) {
    const std::optional<fs::path> path = RecordPath(device);
    std::error_code error;
    if (!path || !fs::is_regular_file(*path, error) || fs::file_size(*path, error) > kLargestRecord)
        return;
    std::ifstream in(*path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    fs::remove(*path, error);
    const LedgerClocks now = Now();
    ledger.TakeOwed(ParseLedgerRecord(text, device, now), now.steady);
}

} // namespace hq5n::line
