// The outbox on disk: what it keeps, in which order, what a full one pushes out, and that it
// outlives the run that kept it.

#include "mqtt/kept_store.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using namespace hq5n::mqtt;

namespace {

// The id 0 is only a filler; the tests read the ids the store gave back through After. The two
// messages differ in their retain flag, so a mix-up between them shows.
KeptRow Row(const std::string& name, bool reading = true) {
    return {0, reading, {{name + ".value", "{\"v\":1}", true, false}, {name + ".health", "3", false, false}}};
}

// The first message's topic of every row, in order.
std::vector<std::string> Names(KeptStore& store) {
    std::vector<std::string> names;
    for (const KeptRow& row : store.After(0, 1000))
        names.push_back(row.messages.at(0).topic.substr(0, row.messages.at(0).topic.find('.')));
    return names;
}

class KeptStoreTest : public ::testing::Test {
  protected:
    // The limits are a number of readings and a size in bytes. Opening again in the same test uses
    // the same path, and so finds what the earlier store left.
    std::unique_ptr<KeptStore> Open(KeptStore::Limits limits = {100, 1 << 20}) {
        auto store = KeptStore::Open(path, limits);
        EXPECT_TRUE(store) << store.Reason();
        return store ? std::move(*store) : nullptr;
    }
    QTemporaryDir dir;
    std::string path = dir.filePath("broker_1883_plant+hall.outbox").toStdString();
};

TEST_F(KeptStoreTest, RowsComeBackInOrderWholeAndOutliveTheRun) {
    {
        // This store lives in its own block because a second one on the same path is refused while
        // the first is open.
        auto store = Open();
        ASSERT_TRUE(store->Add({Row("open", false), Row("r1"), Row("r2")}, 0));
        ASSERT_TRUE(store->Add({Row("r3")}, 0));
        const std::vector<KeptRow> rows = store->After(0, 10);
        ASSERT_EQ(rows.size(), 4u);
        EXPECT_EQ(rows[1].messages.size(), 2u);
        EXPECT_EQ(rows[1].messages[0].payload, "{\"v\":1}");
        EXPECT_TRUE(rows[1].messages[0].retain);
        EXPECT_FALSE(rows[1].messages[1].retain);
        // After leaves out the row whose id it is given: of the four rows, only r2 and r3 follow
        // r1.
        EXPECT_EQ(store->After(rows[1].id, 10).size(), 2u);
        store->Remove({rows[0].id, rows[1].id});
        // Of the two rows removed only r1 was a reading, so the count goes from three to two.
        EXPECT_EQ(store->Readings(), 2u);
    }
    auto again = Open();
    EXPECT_EQ(Names(*again), (std::vector<std::string>{"r2", "r3"}));
    EXPECT_EQ(again->Readings(), 2u);
    EXPECT_EQ(again->Rows(), 2u);
    // Row numbers are never used twice, so that a row kept later never hides behind one handed over.
    const std::int64_t last = again->After(0, 10).back().id;
    // The row with the highest id goes too. Were its number given out again, r4 would not come
    // after last and the reader of the store would miss it.
    again->Remove({again->After(0, 10)[0].id, last});
    ASSERT_TRUE(again->Add({Row("r4")}, last));
    EXPECT_EQ(again->After(last, 10).size(), 1u);
}

TEST_F(KeptStoreTest, AFullStorePushesOutTheOldestReadingNotHandedOverAndNothingElse) {
    auto store = Open({3, 1 << 20});
    ASSERT_TRUE(store->Add({Row("open", false), Row("r1"), Row("r2"), Row("said", false), Row("r3")}, 0));
    const std::int64_t r1 = store->After(0, 2)[1].id;
    // With r4 and r5 there are five readings for a limit of three, so two must go. The second
    // argument shields r1, which leaves r2 and r3; the rows open and said are no readings and do
    // not count.
    const auto dropped = store->Add({Row("r4"), Row("r5")}, r1); // r1 is on its way
    ASSERT_TRUE(dropped);
    EXPECT_EQ(*dropped, 2u);
    EXPECT_EQ(Names(*store), (std::vector<std::string>{"open", "r1", "said", "r4", "r5"}));
    EXPECT_EQ(store->Readings(), 3u);

    // Bounded by size too: rows of about 40 bytes in 100.
    auto small = KeptStore::Open(dir.filePath("small.outbox").toStdString(), {1000, 100});
    ASSERT_TRUE(small);
    ASSERT_TRUE((*small)->Add({Row("a"), Row("b"), Row("c"), Row("d")}, 0));
    // Two rows come to about 80 bytes and a third would pass 100, so a and b are pushed out within
    // the very call that added them.
    EXPECT_EQ(Names(**small), (std::vector<std::string>{"c", "d"}));
}

TEST_F(KeptStoreTest, OneRunHoldsItAndAnUnreadableFileIsPutAside) {
    auto store = Open();
    const auto second = KeptStore::Open(path, {100, 1 << 20});
    ASSERT_FALSE(second);
    EXPECT_NE(second.Reason().find("another running hq5n-query's (pid " + std::to_string(getpid()) + ")"),
              std::string::npos)
        << second.Reason();
    // Lets go of the file, so that the next Open meets the damaged content and not a holder.
    store.reset();

    // The unnamed stream is closed at the end of this statement, so the text is written out before
    // Open reads it.
    std::ofstream(path, std::ios::trunc)
        << "not a database, though long enough to look like the start of one";
    auto fresh = Open();
    // The store opens all the same, empty and usable, and the note tells where the old file went.
    ASSERT_TRUE(fresh->Note());
    EXPECT_NE(fresh->Note()->find("put aside as " + path + ".unreadable-"), std::string::npos)
        << *fresh->Note();
    EXPECT_TRUE(fresh->Add({Row("r1")}, 0));
    EXPECT_EQ(fresh->Readings(), 1u);
}

} // namespace
