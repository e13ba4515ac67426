// The Win32 link against simulated transmitters reached through Wine's COM ports (scripts/under-wine):
// COM5 answers, COM6 is silent, COM7 answers with a bad CRC.

#include "dialog/build_request.h"
#include "dialog/decode_reply.h"
#include "dialog/link_texts.h"
#include "dialog/port_operations.h"
#include "dialog/window_state.h"
#include "protocol/query_kind.h"
#include "support/peeking_line.h"
#include "support/recorded_notices.h"
#include "support/window_state_reset.h"
#include "win32/link/utf16_text.h"
#include "win32/link/win32_line.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>

using namespace hq5n::protocol;
using namespace hq5n::dialog;
using namespace hq5n::win32;

namespace {

// Drives the Win32 serial link from opening a port to decoded text. The tests set the port name
// and query kind in the window's globals, PortOperations opens the line and carries the request
// and reply, and DecodeReply turns the bytes into value texts or an error. Because that state is
// global, the fixture resets it before and after each test. Port and kind must be set before the
// open and the request are made, since neither call takes them as arguments.
class Win32LinkTest : public ::testing::Test {
  protected:
    void SetUp() override { ResetWindowState(); }
    void TearDown() override {
        // Comes before the reset, which would otherwise drop g_hComm while the link still had it
        // open. It also runs after tests that opened nothing.
        link.ClosePort();
        ResetWindowState();
    }

    // Opens `port`, sends the request for `kind` and reads what came within `wait`.
    int Query(const char* port, QueryKind kind, int wait = 500) {
        g_strPort = port;
        // EXPECT rather than ASSERT, which cannot be used in a function that returns a value;
        // after a failed open the steps below still run.
        EXPECT_EQ(link.OpenPort(), 1) << ::testing::PrintToString(notices.texts);
        g_nQueryKind = kind;
        EXPECT_EQ(link.SendFrame(BuildRequest(), 8), 8);
        // A fixed wait: a reply that has not begun by its end is read as 0 bytes.
        Sleep(static_cast<DWORD>(wait));
        return link.ReadReply(g_ReplyBuffer.data(), static_cast<int>(g_ReplyBuffer.size()));
    }

    // Declared before the link, whose initializer uses it.
    RecordedNotices notices;
    // The Peeking wrapper is what lets a test cast g_hComm to PeekingLine.
    PortOperations link{notices, Peeking(OpenWin32Line)};
};

TEST_F(Win32LinkTest, ReadsEveryValueFromTheTransmitter) {
    const int n = Query("COM5", QK_ALL);
    // Address, function, byte count and two CRC bytes make 5, and each register adds 2: 39 bytes.
    ASSERT_EQ(n, 5 + 2 * 17); // seventeen registers
    EXPECT_TRUE(DecodeReply(QK_ALL, g_ReplyBuffer.data(), n).IsDataReply());
    EXPECT_EQ(g_strInstantFlow, "12.500000");
    EXPECT_EQ(g_strTotalLow, "123.456000");
    EXPECT_EQ(g_strUnit, "kg/m");
    EXPECT_EQ(notices.Take(),
              (std::vector<std::string>{Info(kPortOpenedText + std::string("COM5") + kBaudText + "9600BPS"),
                                        Info(kSentText), Info(kResponseText)}));
}

TEST_F(Win32LinkTest, PortNamesInAnyCaseAndTheDevicePathOpen) {
    for (const char* port : {"com5", "\\\\.\\COM5"}) {
        g_strPort = port;
        EXPECT_EQ(link.OpenPort(), 1) << port;
        // Closed before the next spelling, as a second open of a port in use is refused.
        link.ClosePort();
    }
    EXPECT_EQ(DevicePath("COM12"), L"\\\\.\\COM12");
}

TEST_F(Win32LinkTest, SilentTransmitterIsNoResponse) {
    EXPECT_EQ(Query("COM6", QK_TEMPERATURE), 0);
    EXPECT_EQ(notices.texts.back(), Error(kNoResponseText));
}

TEST_F(Win32LinkTest, BadCrcIsNeverAValue) {
    g_strTemperature = "shown before";
    const int n = Query("COM7", QK_TEMPERATURE);
    // The corrupt frame still counts as bytes read; it is DecodeReply that refuses it.
    ASSERT_GT(n, 0);
    EXPECT_EQ(DecodeReply(QK_TEMPERATURE, g_ReplyBuffer.data(), n).errorText, kCorruptReplyText);
    EXPECT_EQ(g_strTemperature, "shown before");
}

TEST_F(Win32LinkTest, StaleInputIsDrainedBeforeTheRequest) {
    // A reply left unread is gone from the driver's queue once the drain before a send has run.
    EXPECT_GT(Query("COM5", QK_UNIT), 0);
    // The port and query kind are unchanged, so this repeats the request for the unit.
    EXPECT_EQ(link.SendFrame(BuildRequest(), 8), 8);
    auto& line = static_cast<PeekingLine&>(*g_hComm);
    // One register makes 5 + 2 = 7 bytes. Waiting for all of them keeps a late byte from arriving
    // after the drain.
    ASSERT_TRUE(line.WaitForInput(7, std::chrono::seconds(2)));
    ASSERT_EQ(line.Held(), 7u);
    EXPECT_EQ(link.DrainInput(g_ReplyBuffer.data(), static_cast<int>(g_ReplyBuffer.size())), 7);
    LineBytes rest;
    EXPECT_EQ(g_hComm->Take(rest, 300), LineInput::None);
}

TEST_F(Win32LinkTest, MissingPortSaysSo) {
    g_strPort = "COM42";
    EXPECT_EQ(link.OpenPort(), 0);
    EXPECT_EQ(notices.Take(), (std::vector<std::string>{Error(
                                  std::string(kPortOpenFailedText) +
                                  "\n串口 COM42 不存在。请检查端口名称,以及 USB 串口适配器是否已插好。")}));
    EXPECT_EQ(g_bPortOpen, 0);
}

TEST_F(Win32LinkTest, DeviceThatIsNoSerialPortSaysSo) {
    // Windows opens NUL like a file, so a successful open alone does not prove a serial port.
    EXPECT_EQ(OpenWin32Line("NUL", LineSpeed::Bps9600).Reason(), "NUL 不是串口设备。");
    // COM4 is a port name whose device is not there (scripts/under-wine): it does not exist.
    EXPECT_EQ(OpenWin32Line("COM4", LineSpeed::Bps9600).Reason(),
              "串口 COM4 不存在。请检查端口名称,以及 USB 串口适配器是否已插好。");
}

TEST_F(Win32LinkTest, SecondOpenOfTheSamePortIsRefusedUnderAnyOfItsNames) {
    // Kept alive through the loop, so that the port stays in use.
    const hq5n::line::Opened first = OpenWin32Line("COM5", LineSpeed::Bps9600);
    ASSERT_TRUE(first) << first.Reason();
    for (const char* again : {"COM5", "COM5 ", " com5", "\\\\.\\COM5"})
        EXPECT_EQ(OpenWin32Line(again, LineSpeed::Bps9600).Reason(),
                  again + std::string(" 正被其他程序占用,请关闭使用该串口的程序后重试。"))
            << again;
}

TEST_F(Win32LinkTest, SendWithoutAPortIsRefusedAndAwaitsNoReply) {
    EXPECT_EQ(link.SendFrame(BuildRequest(), 8), -1);
    EXPECT_EQ(g_bSent, 0);
    EXPECT_EQ(notices.Take(), std::vector<std::string>{Error(kPortNotOpenText)});
}

TEST_F(Win32LinkTest, UnpluggedAdapterIsNoticedAtTheNextQuery) {
    g_strPort = "COM8";
    ASSERT_EQ(link.OpenPort(), 1);
    // The file that pulls the plug, by its Unix path, which Wine shows under drive Z:.
    std::wstring unplug = L"Z:" + Utf16(std::getenv("HQ5N_UNPLUG_COM8"));
    // Turns /tmp/x into Z:\tmp\x.
    std::replace(unplug.begin(), unplug.end(), L'/', L'\\');
    CloseHandle(CreateFileW(unplug.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    Sleep(1000);
    // Drops the notice of the open, leaving only what the send says.
    notices.Take();
    EXPECT_EQ(link.SendFrame(BuildRequest(), 8), -1);
    EXPECT_EQ(notices.Take(), std::vector<std::string>{Error(kPortNotOpenText)});
    EXPECT_EQ(g_bPortOpen, 0);
}

} // namespace
