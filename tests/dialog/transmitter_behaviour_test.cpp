// The window's behaviour once for both editions: commands, busy guard, reply wait, notices.

#include "dialog/control_ids.h"
#include "dialog/dialog_texts.h"
#include "dialog/link_texts.h"
#include "dialog/message_map.h"
#include "dialog/value_boxes.h"
#include "dialog/window_state.h"
#include "fake_edition.h"
#include "protocol/request_table.h"
#include "support/frames.h"
#include "support/known_texts.h"
#include "support/recorded_notices.h"
#include "support/window_state_reset.h"

#include <gtest/gtest.h>

using namespace hq5n::protocol;
using namespace hq5n::dialog;

namespace {

using Texts = std::vector<std::string>;
using namespace std::chrono_literals;

// The all-values reply of station `station` whose values show as kKnownTexts.
Bytes KnownReply(std::uint8_t station = 0) {
    // The byte count 0x22 is 34: eight four-byte values and the two-byte unit, the 17 registers
    // (0x11) that the query for all values asks for. It must change together with the data below.
    Bytes frame = {station, 0x03, 0x22};
    const Bytes data = Hex("41 48 00 00  41 58 00 00  00 01 E2 40  00 00 00 2A  C1 20 00 00 "
                           "42 CA A6 66  43 48 00 00  41 A0 00 00  07 00");
    frame.insert(frame.end(), data.begin(), data.end());
    // The CRC goes on last, over header and data. The whole frame is 3 + 34 + 2 = 39 bytes, which
    // the tests that cut or split it count on.
    return WithCrc(frame);
}

// A single-value reply carrying the data of KnownReply at `kind`'s offset.
Bytes KnownReply(QueryKind kind, std::uint8_t station = 0) {
    const Bytes all = KnownReply(station);
    Bytes frame = {station, 0x03, static_cast<std::uint8_t>(DataBytes(kind))};
    // The 3 skips station, function and byte count. The start address serves as a byte offset as
    // it stands: the unit is asked for at 0x20, which is 32, and its bytes 07 00 do follow 32
    // bytes of other values.
    const auto from = all.begin() + 3 + StartAddress(kind);
    frame.insert(frame.end(), from, from + static_cast<std::ptrdiff_t>(DataBytes(kind)));
    return WithCrc(frame);
}

std::string Opened(const std::string& port, const std::string& baud) {
    return Info(kPortOpenedText + port + kBaudText + baud);
}

// Gives each test a freshly opened window on a fake line. Part of the window's state sits in
// globals such as g_bIdle and g_nStation, which outlive a FakeEdition, so it is reset before and
// after each test. A test queues answers on Wire(), clicks, fires the timer by hand and compares
// the notices and the boxes.
class TransmitterBehaviourTest : public ::testing::Test {
  protected:
    void SetUp() override { Restart(); }
    void TearDown() override {
        dlg.reset();
        ResetWindowState();
    }

    // A window started afresh on COM1, which nothing has been asked yet.
    void Restart() {
        // The old window goes first, so that whatever its destruction does to the globals or the
        // wire is wiped by the two resets. The new one comes after them because starting it
        // already opens the port.
        dlg.reset();
        ResetWindowState();
        Wire() = FakeWire{};
        dlg = std::make_unique<FakeEdition>(notices);
        dlg->InitDialog();
        EXPECT_EQ(notices.Take(), Texts{Opened("COM1", "9600BPS")});
    }

    // Goes through the message map rather than calling a handler by name, so a button wired to the
    // wrong handler fails too. The assertion ends only this method; the calling test runs on.
    void Click(int id) {
        const auto command = std::find_if(kMessageMap.begin(), kMessageMap.end(),
                                          [id](const Command& entry) { return entry.id == id; });
        ASSERT_NE(command, kMessageMap.end()) << "no command for " << id;
        (dlg.get()->*command->handler)();
    }

    // A query from its button to the end of its wait.
    Texts Query(int button) {
        // Firing the timer by hand stands for the two seconds. Notices not taken before the click
        // come back as well, ahead of the query's own.
        Click(button);
        dlg->FireTimer();
        return notices.Take();
    }

    // Hands out a reference so that a test can type into a box by assigning to it. It belongs to
    // the current window and must not be held across Restart().
    std::string& Shown(int id) { return dlg->shown[id]; }

    RecordedNotices notices;
    std::unique_ptr<FakeEdition> dlg;
};

TEST_F(TransmitterBehaviourTest, StartsWithTheBuiltInSettings) {
    EXPECT_EQ(Shown(IDC_PORT), "COM1");
    EXPECT_EQ(Shown(IDC_BAUD), "9600BPS");
    EXPECT_EQ(Shown(IDC_STATION), "0");
    for (const ValueBox& box : kValueBoxes)
        EXPECT_EQ(Shown(box.id), "") << box.id;
    EXPECT_EQ(Wire().openedAt, LineSpeed::Bps9600);
}

TEST_F(TransmitterBehaviourTest, AQueryWaitsItsTwoSecondsAndThenFillsTheBoxes) {
    // Queued before the click, so a box still empty after it proves that the reply is not read
    // until the timer fires.
    Wire().answers.push_back(KnownReply());
    Click(IDC_QUERY_ALL);
    EXPECT_EQ(notices.Take(), Texts{Info(kSentText)});
    EXPECT_EQ(dlg->timer, 2000ms);
    EXPECT_EQ(g_bIdle, 0);
    EXPECT_EQ(Shown(IDC_INSTANT_FLOW), "") << "nothing before the wait ends";
    EXPECT_EQ(Wire().sent, std::vector<Bytes>{WithCrc("00 03 00 00 00 11")});

    dlg->FireTimer();
    EXPECT_EQ(notices.Take(), Texts{Info(kResponseText)});
    EXPECT_FALSE(dlg->timer) << "the timer fires once per query";
    EXPECT_EQ(g_bIdle, 1);
    for (const ValueBox& box : kValueBoxes)
        EXPECT_EQ(Shown(box.id), kKnownTexts[static_cast<std::size_t>(box.kind)]) << box.id;
}

// The message map's buttons each send their own kind's request and fill only its box.
TEST_F(TransmitterBehaviourTest, EveryQueryButtonAsksForItsOwnValue) {
    // Indexed by the query kind, so the order must follow the enum's values.
    const int buttons[] = {IDC_QUERY_INSTANT_FLOW, IDC_QUERY_WORKING_FLOW, IDC_QUERY_TOTAL_LOW,
                           IDC_QUERY_TOTAL_HIGH,   IDC_QUERY_TEMPERATURE,  IDC_QUERY_PRESSURE,
                           IDC_QUERY_FREQUENCY,    IDC_QUERY_CURRENT,      IDC_QUERY_UNIT};
    for (const QueryKind kind : kSingleValueKinds) {
        Wire().answers.push_back(KnownReply(kind));
        EXPECT_EQ(Query(buttons[kind]), (Texts{Info(kSentText), Info(kResponseText)}));
        const RequestFrame request = MakeRequest(kind, 0);
        EXPECT_EQ(Wire().sent.back(), Bytes(request.begin(), request.end()));
        // The window is not restarted between kinds, so boxes filled earlier keep their values:
        // after kind 2 the boxes of kinds 0 to 2 show their texts and those of higher kinds are
        // still empty. This needs kSingleValueKinds in rising order.
        for (const ValueBox& box : kValueBoxes)
            EXPECT_EQ(Shown(box.id), box.kind <= kind ? kKnownTexts[static_cast<std::size_t>(box.kind)] : "")
                << "after kind " << kind << ", box " << box.id;
    }
}

TEST_F(TransmitterBehaviourTest, BusyGuardRefusesQueriesAndLinkChangesButNotTheStation) {
    Wire().answers.push_back(KnownReply(QK_UNIT));
    Click(IDC_QUERY_UNIT);
    Click(IDC_QUERY_ALL);
    Shown(IDC_PORT) = "COM2";
    Click(IDC_UPDATE_PARAMS);
    Shown(IDC_STATION) = "9";
    Click(IDC_CONFIRM_ADDRESS);
    EXPECT_EQ(notices.Take(), (Texts{Info(kSentText), Error(kBusyText), Error(kBusyNoLinkChangeText),
                                     Info(kStationSetText + std::string("9"))}));
    EXPECT_EQ(g_strPort, "COM1");
    EXPECT_EQ(Wire().opens, 1);
    EXPECT_EQ(Wire().sent.size(), 1u);
    EXPECT_EQ(g_nStation, 9);

    // The reply comes from station 0 and is accepted though g_nStation is 9 by now: a wait goes by
    // the station its request was sent to, not by one confirmed since.
    dlg->FireTimer();
    EXPECT_EQ(notices.Take(), Texts{Info(kResponseText)});
    EXPECT_EQ(Shown(IDC_UNIT), "kg/m");
    // Only later requests carry the new station.
    EXPECT_EQ(Query(IDC_QUERY_UNIT), (Texts{Info(kSentText), Error(kNoResponseText)}));
    EXPECT_EQ(Wire().sent.back()[0], 9);
}

TEST_F(TransmitterBehaviourTest, WithoutAPortTheWaitStillRunsAndEndsIdle) {
    Shown(IDC_PORT) = "COM2";
    Click(IDC_UPDATE_PARAMS);
    EXPECT_EQ(notices.Take(), (Texts{Info(kPortSetText + std::string("COM2") + kBaudText + "9600BPS"),
                                     Error(kPortOpenFailedText + std::string("\n") + kNoSuchPort)}));
    // Unlike a failed write, a closed port still turns the window busy and starts the timer, so
    // two errors come: one at the click and one when the wait ends.
    Click(IDC_QUERY_TEMPERATURE);
    EXPECT_EQ(notices.Take(), Texts{Error(kPortNotOpenText)});
    EXPECT_EQ(g_bIdle, 0);
    EXPECT_EQ(dlg->timer, 2000ms);
    dlg->FireTimer();
    EXPECT_EQ(notices.Take(), Texts{Error(kNoResponseText)});
    EXPECT_EQ(g_bIdle, 1);
}

// Whatever comes back that is not the awaited values leaves every box as it was.
TEST_F(TransmitterBehaviourTest, RepliesWithoutValuesChangeNoBox) {
    Bytes trailing = KnownReply(QK_PRESSURE);
    trailing.push_back(0x00);
    // Silence brings one error; in the other rows kResponseText comes before it. 0x83 is function
    // 0x03 with its top bit set, and the exception code follows it. The short row announces four
    // data bytes and brings two; the next has its full nine bytes but zeros where the CRC belongs.
    const struct {
        const char* name;
        Bytes reply;
        Texts notices;
    } rows[] = {
        {"silence", {}, {Info(kSentText), Error(kNoResponseText)}},
        {"illegal function",
         WithCrc("00 83 01"),
         {Info(kSentText), Info(kResponseText), Error(kFunctionCodeErrorText)}},
        {"illegal address",
         WithCrc("00 83 02"),
         {Info(kSentText), Info(kResponseText), Error(kAddressErrorText)}},
        {"another exception",
         WithCrc("00 83 06"),
         {Info(kSentText), Info(kResponseText), Error(kUnknownErrorText)}},
        {"cut short",
         Hex("00 03 04 42 CA"),
         {Info(kSentText), Info(kResponseText), Error(kIncompleteReplyText)}},
        {"bad CRC",
         Hex("00 03 04 42 CA A6 66 00 00"),
         {Info(kSentText), Info(kResponseText), Error(kCorruptReplyText)}},
        {"bytes after it", trailing, {Info(kSentText), Info(kResponseText), Error(kCorruptReplyText)}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row needs a fresh window, since a request left unanswered can put the next reply in
        // doubt: the silent row would change the result of the one after it.
        Restart();
        for (const ValueBox& box : kValueBoxes)
            Shown(box.id) = "old";
        Shown(IDC_STATION) = "typed";
        Wire().answers.push_back(row.reply);
        EXPECT_EQ(Query(IDC_QUERY_PRESSURE), row.notices);
        for (const ValueBox& box : kValueBoxes)
            EXPECT_EQ(Shown(box.id), "old") << box.id;
        EXPECT_EQ(Shown(IDC_STATION), "typed") << "no data exchange out after an error reply";
        EXPECT_EQ(g_bIdle, 1);
    }
}

// A reply that was still on its way when its wait ended never shows as the next request's value.
TEST_F(TransmitterBehaviourTest, ALateReplyIsNeverShownForTheNextRequest) {
    // Left unanswered, so its reply is still owed. A reply to a read carries station, function and
    // byte count but no address, so four bytes of working flow look just like the four of instant
    // flow asked for next, and the window can only refuse them.
    EXPECT_EQ(Query(IDC_QUERY_WORKING_FLOW), (Texts{Info(kSentText), Error(kNoResponseText)}));
    Wire().answers.push_back(KnownReply(QK_WORKING_FLOW)); // comes during the next wait
    EXPECT_EQ(Query(IDC_QUERY_INSTANT_FLOW),
              (Texts{Info(kSentText), Info(kResponseText), Error(kInDoubtReplyText)}));
    EXPECT_EQ(Shown(IDC_INSTANT_FLOW), "");
    EXPECT_EQ(Shown(IDC_WORKING_FLOW), "");

    // The late reply and then the awaited one: only the latter counts.
    EXPECT_EQ(Query(IDC_QUERY_UNIT), (Texts{Info(kSentText), Error(kNoResponseText)}));
    // Here the lengths differ: the unit's reply has two data bytes, the total's four. Both arrive
    // within one wait.
    Bytes both = KnownReply(QK_UNIT);
    const Bytes own = KnownReply(QK_TOTAL_HIGH);
    both.insert(both.end(), own.begin(), own.end());
    Wire().answers.push_back(both);
    EXPECT_EQ(Query(IDC_QUERY_TOTAL_HIGH), (Texts{Info(kSentText), Info(kResponseText)}));
    EXPECT_EQ(Shown(IDC_TOTAL_HIGH), kKnownTexts[QK_TOTAL_HIGH]);
    EXPECT_EQ(Shown(IDC_UNIT), "");
}

// Two devices at the station asked, both answering within the two-second wait: neither reply is
// shown, now or while the station keeps its company, and the notice names the station.
TEST_F(TransmitterBehaviourTest, TwoDevicesAtTheStationShowNoValue) {
    const Bytes first = KnownReply(QK_TEMPERATURE);
    Bytes twice = first;
    twice.insert(twice.end(), first.begin(), first.end());
    Wire().answers.push_back(twice);
    const Texts saidTwice = {Info(kSentText), Info(kResponseText), Error(TwoDevicesText(0))};
    EXPECT_EQ(Query(IDC_QUERY_TEMPERATURE), saidTwice);
    EXPECT_EQ(Shown(IDC_TEMPERATURE), "");
    // The second device stays quiet for a while: a single answer is not believed at once.
    for (int alone = 1; alone < kAloneToClear; ++alone) {
        // Asking for the pressure, not the temperature, shows that the suspicion clings to the
        // station and not to one value. The loop gives one lone answer fewer than kAloneToClear
        // needs: were it 3, two would be refused and the third, after the loop, shown.
        Wire().answers.push_back(KnownReply(QK_PRESSURE));
        EXPECT_EQ(Query(IDC_QUERY_PRESSURE), saidTwice) << alone;
        EXPECT_EQ(Shown(IDC_PRESSURE), "");
    }
    Wire().answers.push_back(KnownReply(QK_PRESSURE));
    EXPECT_EQ(Query(IDC_QUERY_PRESSURE), (Texts{Info(kSentText), Info(kResponseText)}));
    EXPECT_EQ(Shown(IDC_PRESSURE), kKnownTexts[QK_PRESSURE]);
}

// A half-duplex adapter gives our request back before the reply: the window reads through it, and
// an echo that came back broken is a collision on the line, never a value.
TEST_F(TransmitterBehaviourTest, AnEchoOfTheRequestIsSkippedAndABrokenOneIsNoValue) {
    Bytes echoed = WithCrc("00 03 00 00 00 11");
    const Bytes reply = KnownReply();
    echoed.insert(echoed.end(), reply.begin(), reply.end());
    Wire().answers.push_back(echoed);
    EXPECT_EQ(Query(IDC_QUERY_ALL), (Texts{Info(kSentText), Info(kResponseText)}));
    EXPECT_EQ(Shown(IDC_PRESSURE), kKnownTexts[QK_PRESSURE]);

    Restart();
    // Five bytes match the request, the sixth is 7E instead of 11, and no CRC follows. The reply
    // behind it is intact and still must not be shown.
    Bytes broken = Hex("00 03 00 00 00 7E");
    broken.insert(broken.end(), reply.begin(), reply.end());
    Wire().answers.push_back(broken);
    EXPECT_EQ(Query(IDC_QUERY_ALL), (Texts{Info(kSentText), Info(kResponseText), Error(kCollisionText)}));
    EXPECT_EQ(Shown(IDC_PRESSURE), "");
}

// An auto-direction adapter's byte as it turns round after the request, read with the reply after
// the wait: thrown away, behind an echo too; more than one such byte makes the reply suspect.
TEST_F(TransmitterBehaviourTest, AStrayByteInFrontOfTheReplyIsThrownAway) {
    const Bytes reply = KnownReply();
    const Bytes echo = WithCrc("00 03 00 00 00 11");
    const struct {
        const char* name;
        Bytes received;
        bool shown;
    } rows[] = {
        {"one byte no answer begins with", Then({0xFF}, reply), true},
        {"behind the echo", Then(Then(echo, {0xFF}), reply), true},
        {"two such bytes", Then({0xFF, 0xFF}, reply), false},
        {"a byte an answer may begin with", Then({0x05}, reply), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Restart();
        Wire().answers.push_back(row.received);
        const Texts said = Query(IDC_QUERY_ALL);
        // Only the number of notices is checked: two for a reply that is shown, a third when an
        // error follows, whatever its wording.
        EXPECT_EQ(said.size(), row.shown ? 2u : 3u);
        EXPECT_EQ(Shown(IDC_PRESSURE), row.shown ? kKnownTexts[QK_PRESSURE] : "");
    }
}

// Noise the line fell silent after is a frame of its own, as a line that sees bytes come tells:
// the reply after it is read. Where no silence was seen, or the reply itself is spoilt, nothing is
// shown; a silence never makes a value of what is no reply.
TEST_F(TransmitterBehaviourTest, NoiseTheLineFellSilentAfterIsAFrameOfItsOwn) {
    const Bytes reply = KnownReply();
    const Bytes noise = Hex("11 22 33");
    const Bytes echo = WithCrc("00 03 00 00 00 11");
    Bytes spoilt = reply;
    // Byte 10 is the last byte of the second value, so header and length still fit and only the
    // CRC gives the damage away.
    spoilt[10] ^= 0x40;
    // The silences are byte positions in what was received: 3 ends the noise, 8 and 11 end the
    // echo and the noise behind it, and 3 + 39 = 42 parts two answers. The first two rows hold the
    // same bytes and differ only in the silence. Position 20 falls inside a reply, which is read
    // whole all the same.
    const struct {
        const char* name;
        Bytes received;
        std::vector<std::size_t> silences;
        std::string notice; // empty: the values are shown
    } rows[] = {
        {"noise, a silence, the reply", Then(noise, reply), {3}, ""},
        {"noise glued to the reply", Then(noise, reply), {}, kCorruptReplyText},
        {"two bursts of noise", Then(Then(noise, noise), reply), {3, 6}, ""},
        {"our echo, noise, the reply", Then(Then(echo, noise), reply), {8, 11}, ""},
        {"noise, then half the reply",
         Then(noise, Bytes(reply.begin(), reply.begin() + 20)),
         {3},
         kIncompleteReplyText},
        {"noise, then a spoilt reply", Then(noise, spoilt), {3}, kCorruptReplyText},
        {"noise, then two answers",
         Then(Then(noise, reply), reply),
         {3, 3 + reply.size()},
         TwoDevicesText(0)},
        {"a silence inside the reply", reply, {20}, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Restart();
        Wire().answers.push_back(row.received);
        Wire().answerSilences = row.silences;
        const Texts said = Query(IDC_QUERY_ALL);
        if (row.notice.empty()) {
            EXPECT_EQ(said, (Texts{Info(kSentText), Info(kResponseText)}));
            EXPECT_EQ(Shown(IDC_PRESSURE), kKnownTexts[QK_PRESSURE]);
        } else {
            EXPECT_EQ(said, (Texts{Info(kSentText), Info(kResponseText), Error(row.notice)}));
            EXPECT_EQ(Shown(IDC_PRESSURE), "");
        }
    }
}

// The station is a single byte of the frame, hence 0 to 255. Blanks around the number are let
// through; letters after it, an empty box and a sign are refused, even in +5.
TEST_F(TransmitterBehaviourTest, StationNumbers) {
    const struct {
        const char* typed;
        int station; // -1: refused
    } rows[] = {
        {"12", 12},  {" 7 ", 7}, {"255", 255}, {"0", 0},   {"12abc", -1},
        {"abc", -1}, {"", -1},   {"300", -1},  {"-1", -1}, {"+5", -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.typed);
        // No accepted row gives 1, so the value left tells a change from a refusal.
        g_nStation = 1;
        Shown(IDC_STATION) = row.typed;
        Click(IDC_CONFIRM_ADDRESS);
        if (row.station < 0) {
            EXPECT_EQ(notices.Take(), Texts{Error(kStationInvalidText)});
            EXPECT_EQ(g_nStation, 1);
        } else {
            EXPECT_EQ(notices.Take(), Texts{Info(kStationSetText + std::string(row.typed))});
            EXPECT_EQ(g_nStation, row.station);
        }
        EXPECT_EQ(Shown(IDC_STATION), row.typed) << "the text stays for the operator to mend";
    }
}

TEST_F(TransmitterBehaviourTest, OnlyTheConfirmedStationReachesTheRequestAndTheReplyMustComeFromIt) {
    Shown(IDC_STATION) = "7";
    Click(IDC_CONFIRM_ADDRESS);
    Shown(IDC_STATION) = "8";
    notices.Take();
    Wire().answers.push_back(KnownReply(QK_UNIT, 7));
    EXPECT_EQ(Query(IDC_QUERY_UNIT), (Texts{Info(kSentText), Info(kResponseText)}));
    EXPECT_EQ(Wire().sent.back(), Bytes(WithCrc("07 03 00 20 00 01")));
    EXPECT_EQ(Shown(IDC_UNIT), "kg/m");
    EXPECT_EQ(Shown(IDC_STATION), "8") << "the typed text is read in and shown back";

    // The box shows 8, but 7 is the confirmed station and the one asked, so a reply from 8 is
    // refused.
    Wire().answers.push_back(KnownReply(QK_UNIT, 8));
    EXPECT_EQ(Query(IDC_QUERY_UNIT), (Texts{Info(kSentText), Info(kResponseText), Error(kOtherStationText)}));
}

TEST_F(TransmitterBehaviourTest, UpdateParamsReopensWithTheNewSettings) {
    Wire().ports.insert("COM7");
    Shown(IDC_PORT) = "COM7";
    Shown(IDC_BAUD) = "4800BPS";
    // Text that is no number does not hinder the reopening, and it does not become the station
    // either.
    Shown(IDC_STATION) = "unconfirmed";
    Click(IDC_UPDATE_PARAMS);
    EXPECT_EQ(notices.Take(), (Texts{Info(kPortSetText + std::string("COM7") + kBaudText + "4800BPS"),
                                     Opened("COM7", "4800BPS")}));
    EXPECT_EQ(Wire().openedAt, LineSpeed::Bps4800);
    EXPECT_EQ(Shown(IDC_STATION), "0") << "data exchange out restores the model";
}

// Blanks typed around a port's name are no part of it, in the notices either.
TEST_F(TransmitterBehaviourTest, ThePortIsNamedAsItOpensWithoutTheBlanksAroundIt) {
    Wire().ports.insert("  COM7 ");
    Shown(IDC_PORT) = "  COM7 ";
    Click(IDC_UPDATE_PARAMS);
    EXPECT_EQ(notices.Take(), (Texts{Info(kPortSetText + std::string("COM7") + kBaudText + "9600BPS"),
                                     Opened("COM7", "9600BPS")}));
}

// The click reads the boxes into the model; the end of the wait does not read them again but
// writes the model out. So "during" gives way to "before", and station 5, never confirmed, to 0.
TEST_F(TransmitterBehaviourTest, ADataReplyRewritesWhatWasTypedDuringTheWait) {
    Shown(IDC_PRESSURE) = "before";
    Wire().answers.push_back(KnownReply(QK_UNIT));
    Click(IDC_QUERY_UNIT);
    EXPECT_EQ(Shown(IDC_PRESSURE), "before") << "read in and shown back";
    Shown(IDC_PRESSURE) = "during";
    Shown(IDC_STATION) = "5";
    dlg->FireTimer();
    EXPECT_EQ(Shown(IDC_UNIT), "kg/m");
    EXPECT_EQ(Shown(IDC_PRESSURE), "before");
    EXPECT_EQ(Shown(IDC_STATION), "0");
}

TEST_F(TransmitterBehaviourTest, AFailedSendEndsIdleAtOnce) {
    Wire().writeFails = true;
    Click(IDC_QUERY_CURRENT);
    EXPECT_EQ(notices.Take(), (Texts{Error(kSendFailedText), Error(kCommandFailedText)}));
    EXPECT_EQ(g_bIdle, 1);
    EXPECT_FALSE(dlg->timer);
    // Goes on without Restart(): the failed request must leave nothing behind that puts the next
    // reply in doubt.
    Wire().writeFails = false;
    Wire().answers.push_back(KnownReply(QK_CURRENT));
    EXPECT_EQ(Query(IDC_QUERY_CURRENT), (Texts{Info(kSentText), Info(kResponseText)}));
    EXPECT_EQ(Shown(IDC_CURRENT), "20.000000");
}

TEST_F(TransmitterBehaviourTest, AnAdapterPulledIsReportedAndReopenedByUpdateParams) {
    // Gone before the click, the adapter is missed on sending, and the wait still runs to its own
    // error.
    Wire().gone = true;
    EXPECT_EQ(Query(IDC_QUERY_ALL), (Texts{Error(kPortNotOpenText), Error(kNoResponseText)}));
    EXPECT_EQ(g_bPortOpen, 0);
    Wire().gone = false;
    Click(IDC_UPDATE_PARAMS);
    EXPECT_EQ(notices.Take(), (Texts{Info(kPortSetText + std::string("COM1") + kBaudText + "9600BPS"),
                                     Opened("COM1", "9600BPS")}));
    Wire().answers.push_back(KnownReply());
    EXPECT_EQ(Query(IDC_QUERY_ALL), (Texts{Info(kSentText), Info(kResponseText)}));

    Click(IDC_QUERY_UNIT);
    // Now the loss is found only when the wait ends: one error takes the place of both
    // kResponseText and kNoResponseText, and the port is marked closed.
    Wire().gone = true; // during the wait
    dlg->FireTimer();
    EXPECT_EQ(notices.Take(), (Texts{Info(kSentText), Error(kPortNotOpenText)}));
    EXPECT_EQ(g_bPortOpen, 0);
}

// Unusable station text must not hold up the exit: no notice comes, the port is closed and the
// dialog is ended just once.
TEST_F(TransmitterBehaviourTest, ExitClosesThePortAndEndsTheDialog) {
    Shown(IDC_STATION) = "typed";
    Click(IDC_EXIT);
    EXPECT_EQ(g_bPortOpen, 0);
    EXPECT_EQ(dlg->ended, 1);
    EXPECT_EQ(notices.Take(), Texts{});
}

} // namespace
