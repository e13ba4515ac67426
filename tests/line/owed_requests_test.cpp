// The records of owed requests a program leaves for the next one on a line: every program reads the
// whole folder at each open, so the records of lines that are never opened again must not pile up.

#include "line/owed_requests.h"
#include "line/record_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace hq5n;

TEST(OwedRequests, OnlyOurOwnRecordsPastEveryHorizonAreTidiedAway) {
    const std::optional<fs::path> folder = line::RecordFolder();
    ASSERT_TRUE(folder);
    const std::string owner = line::RecordOwner();
    const std::string other = owner == "someone" ? "nobody" : "someone";
    struct Row {
        const char* what;
        std::string name;
        std::chrono::minutes age;
        bool kept;
    };
    const Row rows[] = {
        {"ours, of a line gone, past every horizon", "hq5ntest_gone." + owner + ".owed", 61min, false},
        {"ours, of a line gone, within the longest horizon", "hq5ntest_recent." + owner + ".owed", 59min,
         true},
        {"another user's, past every horizon", "hq5ntest_gone." + other + ".owed", 61min, true},
        {"ours, half written", "hq5ntest_gone." + owner + ".owed.new", 61min, true},
    };
    for (const Row& row : rows) {
        const fs::path path = *folder / row.name;
        std::ofstream(path) << "hq5n-ledger 1\n";
        fs::last_write_time(path, fs::file_time_type::clock::now() - row.age);
    }
    protocol::RequestLedger ledger;
    line::TakeOwedRequests("hq5ntest-line 9600bit/s", ledger);
    for (const Row& row : rows) {
        EXPECT_EQ(fs::exists(*folder / row.name), row.kept) << row.what;
        fs::remove(*folder / row.name);
    }
}
