// The Win32 window driven as an operator would, with its real resources, against the simulated
// transmitters behind Wine's COM ports (scripts/under-wine): COM5 answers, COM6 is silent.

#include "dialog/control_ids.h"
#include "dialog/dialog_template.h"
#include "dialog/dialog_texts.h"
#include "dialog/link_texts.h"
#include "dialog/value_boxes.h"
#include "dialog/window_state.h"
#include "protocol/exchange_texts.h"
#include "protocol/query_kind.h"
#include "support/known_texts.h"
#include "support/recorded_notices.h"
#include "support/window_state_reset.h"
#include "version/version_record.h"
#include "win32/app/transmitter_dlg.h"
#include "win32/app/version_notice.h"
#include "win32/link/utf16_text.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace hq5n::protocol;
using namespace hq5n::dialog;
using namespace hq5n::win32;

namespace {

using Texts = std::vector<std::string>;
using namespace std::chrono_literals;

// The tests' reply wait, shorter than the window's own but for where its length matters.
constexpr auto kTestWait = 500ms;

std::string Opened(const std::string& port) { return Info(kPortOpenedText + port + kBaudText + "9600BPS"); }

std::string Text(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return Utf8(text);
}

std::string ClassName(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, ARRAYSIZE(name));
    return Utf8(name);
}

// Runs the window's messages, as its modal loop would, until `done` holds or `timeout` passes.
template <typename Done> bool PumpUntil(HWND dialog, Done done, std::chrono::milliseconds timeout = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (!IsWindow(dialog) || !IsDialogMessageW(dialog, &message)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
        Sleep(10);
    }
    return true;
}

class Win32WindowTest : public ::testing::Test {
  protected:
    void SetUp() override { StartOn("COM5"); }
    // A window started afresh on `port`, its wait `wait`; what it said as it opened is taken.
    void StartOn(const char* port, std::chrono::milliseconds wait = kTestWait) {
        dlg.reset();
        ResetWindowState();
        dlg = std::make_unique<CTransmitterDlg>(wait, &notices);
        g_strPort = port;
        window = dlg->Create();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(notices.Take(), Texts{Opened(port)});
    }
    void TearDown() override {
        dlg.reset();
        ResetWindowState();
    }

    void Click(int id) { SendMessageW(dlg->GetDlgItem(id), BM_CLICK, 0, 0); }
    void Type(int id, const char* text) { SetWindowTextW(dlg->GetDlgItem(id), Utf16(text).c_str()); }
    // Key by key into the combo box's edit field, as an operator types: the field keeps only what
    // its style lets it.
    void KeyIn(int id, const char* text) {
        const HWND edit = FindWindowExW(dlg->GetDlgItem(id), nullptr, L"Edit", nullptr);
        ASSERT_NE(edit, nullptr);
        SetWindowTextW(edit, L"");
        for (const wchar_t c : Utf16(text))
            SendMessageW(edit, WM_CHAR, c, 1);
    }
    std::string Shown(int id) { return Text(dlg->GetDlgItem(id)); }
    bool WaitUntilIdle() {
        return PumpUntil(window, [] { return g_bIdle == 1; });
    }

    RecordedNotices notices;
    std::unique_ptr<CTransmitterDlg> dlg;
    HWND window = nullptr;
};

TEST_F(Win32WindowTest, AllValuesFillEveryBoxAfterItsNotices) {
    EXPECT_EQ(Shown(IDC_PORT), "COM5");
    EXPECT_EQ(Shown(IDC_BAUD), "9600BPS");
    EXPECT_EQ(Shown(IDC_STATION), "0");
    Click(IDC_QUERY_ALL);
    EXPECT_EQ(notices.texts, Texts{Info(kSentText)});
    EXPECT_EQ(Shown(IDC_INSTANT_FLOW), ""); // nothing before the wait ends
    ASSERT_TRUE(WaitUntilIdle());
    EXPECT_EQ(notices.Take(), (Texts{Info(kSentText), Info(kResponseText)}));
    for (const ValueBox& box : kValueBoxes)
        EXPECT_EQ(Shown(box.id), kKnownTexts[static_cast<std::size_t>(box.kind)]);
}

// A transmitter 4 s late and an operator who dismisses each notice after half a second: the late
// working-flow reply comes 0.2 s or so into the instant-flow request's wait, and must not be shown
// as the instant flow.
TEST_F(Win32WindowTest, ALateReplyIsNeverShownForTheNextRequest) {
    StartOn("COM9", kReplyWait);
    Click(IDC_QUERY_WORKING_FLOW);
    ASSERT_TRUE(PumpUntil(window, [] { return g_bIdle == 1; }));
    EXPECT_EQ(notices.Take(), (Texts{Info(kSentText), Error(kNoResponseText)}));
    PumpUntil(
        window, [] { return false; }, 1000ms);
    Click(IDC_QUERY_INSTANT_FLOW);
    ASSERT_TRUE(PumpUntil(window, [] { return g_bIdle == 1; }));
    EXPECT_EQ(notices.Take(),
              (Texts{Info(kSentText), Info(kResponseText), Error(std::string(kInDoubtReplyText))}));
    EXPECT_EQ(Shown(IDC_INSTANT_FLOW), "");
    EXPECT_EQ(Shown(IDC_WORKING_FLOW), "");
}

// Replies that come while the wait ends or twice within it: COM11's reply is under way when the
// wait of 500 ms ends, and is read whole; COM10 is two devices at one address, whose two answers
// show no value.
TEST_F(Win32WindowTest, AReplyUnderWayIsReadWholeAndTwoAnswersShowNoValue) {
    for (int round = 0; round < 3; ++round) {
        StartOn("COM11");
        Click(IDC_QUERY_ALL);
        ASSERT_TRUE(WaitUntilIdle());
        EXPECT_EQ(notices.Take(), (Texts{Info(kSentText), Info(kResponseText)})) << "round " << round;
        for (const ValueBox& box : kValueBoxes)
            EXPECT_EQ(Shown(box.id), kKnownTexts[static_cast<std::size_t>(box.kind)]) << "round " << round;
    }
    StartOn("COM10");
    Click(IDC_QUERY_ALL);
    ASSERT_TRUE(WaitUntilIdle());
    EXPECT_EQ(notices.Take(), (Texts{Info(kSentText), Info(kResponseText), Error(TwoDevicesText(0))}));
    for (const ValueBox& box : kValueBoxes)
        EXPECT_EQ(Shown(box.id), "") << box.id;
}

// COM13 puts noise and a silence of 120 ms before every reply: the window reads the port as bytes
// come while it waits, and the reply after the silence is read.
TEST_F(Win32WindowTest, NoiseTheLineFellSilentAfterIsAFrameOfItsOwn) {
    StartOn("COM13");
    for (int round = 0; round < 3; ++round) {
        Click(IDC_QUERY_ALL);
        ASSERT_TRUE(WaitUntilIdle());
        EXPECT_EQ(notices.Take(), (Texts{Info(kSentText), Info(kResponseText)})) << "round " << round;
        for (const ValueBox& box : kValueBoxes)
            EXPECT_EQ(Shown(box.id), kKnownTexts[static_cast<std::size_t>(box.kind)]) << "round " << round;
    }
}

TEST_F(Win32WindowTest, UpdateParamsMovesToAnotherPort) {
    Type(IDC_PORT, "COM6");
    Click(IDC_UPDATE_PARAMS);
    EXPECT_EQ(notices.Take(),
              (Texts{Info(kPortSetText + std::string("COM6") + kBaudText + "9600BPS"), Opened("COM6")}));
    Click(IDC_QUERY_INSTANT_FLOW);
    ASSERT_TRUE(WaitUntilIdle());
    EXPECT_EQ(notices.Take(), (Texts{Info(kSentText), Error(kNoResponseText)}));
    EXPECT_EQ(Shown(IDC_INSTANT_FLOW), "");
}

// A transmitter behind a serial device server (ser2net, started by under-wine) or a Modbus TCP
// gateway, typed into the port box key by key as an operator would: the address is longer than
// the box is wide.
TEST_F(Win32WindowTest, ReadsATransmitterBehindASerialServer) {
    for (const char* variable :
         {"HQ5N_SERIAL_SERVER_RAW", "HQ5N_SERIAL_SERVER_RFC2217", "HQ5N_MODBUS_TCP_GATEWAY"}) {
        const char* port = std::getenv(variable);
        ASSERT_NE(port, nullptr) << variable << " is set by scripts/under-wine";
        SCOPED_TRACE(port);
        notices.Take();
        KeyIn(IDC_PORT, port);
        EXPECT_EQ(Shown(IDC_PORT), port);
        Click(IDC_UPDATE_PARAMS);
        const bool raw = !std::string(port).starts_with("rfc2217://");
        EXPECT_EQ(notices.Take(), (Texts{Info(kPortSetText + std::string(port) + kBaudText + "9600BPS"),
                                         Opened(port) + (raw ? kServerSpeedText : "")}));
        Click(IDC_QUERY_ALL);
        ASSERT_TRUE(WaitUntilIdle());
        EXPECT_EQ(notices.Take(), (Texts{Info(kSentText), Info(kResponseText)}));
        for (const ValueBox& box : kValueBoxes)
            EXPECT_EQ(Shown(box.id), kKnownTexts[static_cast<std::size_t>(box.kind)]);
        for (const ValueBox& box : kValueBoxes)
            Type(box.id, "");
    }
}

TEST_F(Win32WindowTest, EnterKeepsTheWindowAndEscClosesThePort) {
    const HWND station = dlg->GetDlgItem(IDC_STATION);
    SetFocus(station);
    PostMessageW(station, WM_KEYDOWN, VK_RETURN, 0);
    PumpUntil(
        window, [] { return false; }, 500ms); // time for anything the key would do
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(g_bPortOpen, 1);
    PostMessageW(station, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_TRUE(PumpUntil(window, [this] { return !IsWindow(window); }));
    EXPECT_EQ(g_bPortOpen, 0);
}

TEST_F(Win32WindowTest, AltXExitsAndClosesThePort) {
    PostMessageW(dlg->GetDlgItem(IDC_STATION), WM_SYSCHAR, 'x', 1 << 29);
    EXPECT_TRUE(PumpUntil(window, [this] { return !IsWindow(window); }));
    EXPECT_EQ(g_bPortOpen, 0);
}

TEST_F(Win32WindowTest, PortListOffersThePortsPresentAndKeepsWhatIsShown) {
    Type(IDC_PORT, "COM12");
    const HWND combo = dlg->GetDlgItem(IDC_PORT);
    SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
    SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);
    Texts items;
    for (LRESULT i = 0; i < SendMessageW(combo, CB_GETCOUNT, 0, 0); ++i) {
        std::wstring item(static_cast<std::size_t>(SendMessageW(combo, CB_GETLBTEXTLEN, i, 0)), L'\0');
        SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item.data()));
        items.push_back(Utf8(item));
    }
    // Wine lists the ports its registry names, COM1 and COM2 among them and COM4 whose device is not
    // there, each once, in the box's own order (CBS_SORT: by text).
    EXPECT_EQ(items, (Texts{"COM1", "COM10", "COM11", "COM13", "COM2", "COM4", "COM5", "COM6", "COM7", "COM8",
                            "COM9"}));
    EXPECT_EQ(Shown(IDC_PORT), "COM12");
}

// The template built from the table as Windows reads it: what it made is what the table says.
TEST_F(Win32WindowTest, ControlsFollowTheTemplateInCreationAndTabOrder) {
    RECT size = {0, 0, g_MainDialog.cx, g_MainDialog.cy};
    MapDialogRect(window, &size);
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, size.right);
    EXPECT_EQ(client.bottom, size.bottom);
    EXPECT_EQ(Text(window), g_MainDialog.caption);

    const std::pair<ControlKind, const char*> kClasses[] = {{ControlKind::ComboBox, "ComboBox"},
                                                            {ControlKind::PushButton, "Button"},
                                                            {ControlKind::StaticText, "Static"},
                                                            {ControlKind::GroupBox, "Button"},
                                                            {ControlKind::EditBox, "Edit"}};
    std::vector<int> tabStops;
    HWND child = GetWindow(window, GW_CHILD);
    for (const ControlTemplate& control : g_MainDialog.controls) {
        ASSERT_NE(child, nullptr) << control.text;
        SCOPED_TRACE(control.name ? control.name : control.text);
        EXPECT_EQ(GetDlgCtrlID(child), control.id);
        for (const auto& [kind, name] : kClasses) {
            if (kind == control.kind) {
                EXPECT_EQ(ClassName(child), name);
            }
        }
        if (control.kind != ControlKind::ComboBox && control.kind != ControlKind::EditBox) {
            EXPECT_EQ(Text(child), control.text);
        }
        // As the dialog manager does it: the position and the size, each on its own.
        RECT position = {control.x, control.y, control.cx, control.cy};
        MapDialogRect(window, &position);
        const RECT expected = {position.left, position.top, position.left + position.right,
                               position.top + position.bottom};
        RECT actual;
        GetWindowRect(child, &actual);
        MapWindowPoints(HWND_DESKTOP, window, reinterpret_cast<POINT*>(&actual), 2);
        EXPECT_EQ(actual.left, expected.left);
        EXPECT_EQ(actual.top, expected.top);
        EXPECT_EQ(actual.right, expected.right);
        if (control.kind != ControlKind::ComboBox) { // a closed combo box is as high as its edit field
            EXPECT_EQ(actual.bottom, expected.bottom);
        }
        const LONG style = GetWindowLongW(child, GWL_STYLE);
        auto has = [](LONG bits, LONG flag) { return (bits & flag) == flag; };
        EXPECT_EQ(has(style, WS_TABSTOP), (control.style & kTabStop) != 0);
        // (A combo box hands WS_VSCROLL to its drop-down list, which shows the bar only when its
        // items need it.)
        if (control.kind == ControlKind::ComboBox) {
            EXPECT_EQ(style & 3, control.style & kDropDownList ? CBS_DROPDOWNLIST : CBS_DROPDOWN);
            EXPECT_EQ(has(style, CBS_SORT), (control.style & kSort) != 0);
            EXPECT_EQ(has(style, CBS_AUTOHSCROLL), (control.style & kAutoHScroll) != 0);
        }
        if (control.kind == ControlKind::EditBox) {
            // The dialog manager draws a bordered edit box with a sunken edge.
            const bool border =
                has(style, WS_BORDER) || has(GetWindowLongW(child, GWL_EXSTYLE), WS_EX_CLIENTEDGE);
            EXPECT_EQ(border, (control.style & kBorder) != 0);
            EXPECT_EQ(has(style, ES_AUTOHSCROLL), (control.style & kAutoHScroll) != 0);
        }
        if (control.kind == ControlKind::PushButton) {
            EXPECT_EQ(style & 0x0F, BS_PUSHBUTTON); // never the default button
        }
        if (control.style & kTabStop)
            tabStops.push_back(control.id);
        child = GetWindow(child, GW_HWNDNEXT);
    }
    EXPECT_EQ(child, nullptr) << "a control the table lacks";

    // Tab goes round the tab stops in the table's order.
    std::vector<int> tabbed;
    HWND item = dlg->GetDlgItem(tabStops.front());
    for (std::size_t i = 0; i < tabStops.size(); ++i, item = GetNextDlgTabItem(window, item, FALSE))
        tabbed.push_back(GetDlgCtrlID(item));
    EXPECT_EQ(tabbed, tabStops);
    EXPECT_EQ(GetDlgCtrlID(item), tabStops.front());
}

TEST_F(Win32WindowTest, ThePortNameIsNotLeftSelectedWhenFocusMovesOn) {
    const HWND combo = dlg->GetDlgItem(IDC_PORT);
    SetFocus(combo);
    SendMessageW(combo, CB_SETEDITSEL, 0, MAKELPARAM(0, 0xFFFF)); // as Tab leaves it
    SetFocus(dlg->GetDlgItem(IDC_UPDATE_PARAMS));
    PumpUntil(
        window, [] { return false; }, 200ms);
    DWORD start = 0, end = 0;
    SendMessageW(combo, CB_GETEDITSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, end) << "selected " << start << " to " << end;
}

TEST_F(Win32WindowTest, OpensCentredOnTheScreen) {
    RECT frame;
    GetWindowRect(window, &frame);
    MONITORINFO screen{};
    screen.cbSize = sizeof screen;
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &screen);
    const RECT& area = screen.rcWork;
    EXPECT_NEAR((frame.left + frame.right) / 2, (area.left + area.right) / 2, 2);
    EXPECT_NEAR((frame.top + frame.bottom) / 2, (area.top + area.bottom) / 2, 2);
}

TEST(Win32Notices, AreMessageBoxesOwnedByTheWindow) {
    ResetWindowState();
    std::atomic<HWND> owner{nullptr};
    std::string text;
    // The operator: finds the notice, reads it and presses OK.
    std::thread operatorThread([&] {
        for (int i = 0; i < 500; ++i, Sleep(20)) {
            const HWND box = FindWindowW(L"#32770", L"提示");
            if (!box)
                continue;
            owner = GetWindow(box, GW_OWNER);
            text = Text(GetDlgItem(box, 0xFFFF));
            PostMessageW(box, WM_COMMAND, IDOK, 0);
            return;
        }
    });
    CTransmitterDlg dlg(kReplyWait); // its own message boxes
    g_strPort = "COM5";
    const HWND window = dlg.Create(); // returns once the open notice is dismissed
    operatorThread.join();
    EXPECT_EQ(owner.load(), window);
    EXPECT_EQ(text, kPortOpenedText + std::string("COM5") + kBaudText + "9600BPS");
    ResetWindowState();
}

// --version shows the version record in a notice, and nothing else: no window, no port.
TEST(Win32Version, IsANoticeAndOpensNoPort) {
    ResetWindowState();
    std::string caption, text;
    std::thread operatorThread([&] {
        const std::wstring title = Utf16(hq5n::version::kVersionRecord.description);
        for (int i = 0; i < 500; ++i, Sleep(20)) {
            const HWND box = FindWindowW(L"#32770", title.c_str());
            if (!box)
                continue;
            caption = Text(box);
            text = Text(GetDlgItem(box, 0xFFFF));
            PostMessageW(box, WM_COMMAND, IDOK, 0);
            return;
        }
    });
    EXPECT_TRUE(ShowVersionIfAsked(L"--version"));
    operatorThread.join();
    EXPECT_EQ(caption, hq5n::version::kVersionRecord.description);
    EXPECT_EQ(text.substr(0, text.find_last_not_of("\r\n") + 1) + "\n", hq5n::version::kVersionText);
    EXPECT_EQ(g_bPortOpen, 0);
    EXPECT_FALSE(ShowVersionIfAsked(L""));
    EXPECT_FALSE(ShowVersionIfAsked(L"--versions"));
}

// A program's version record, Simplified Chinese in Unicode as the resource script writes it.
class VersionRecordOf {
  public:
    explicit VersionRecordOf(const std::wstring& path)
        : m_record(GetFileVersionInfoSizeW(path.c_str(), nullptr)) {
        if (!m_record.empty() &&
            !GetFileVersionInfoW(path.c_str(), 0, static_cast<DWORD>(m_record.size()), m_record.data()))
            m_record.clear();
    }
    bool Found() const { return !m_record.empty(); }
    std::string Value(const wchar_t* name) {
        wchar_t* text = nullptr;
        UINT length = 0;
        const std::wstring key = std::wstring(L"\\StringFileInfo\\080404b0\\") + name;
        if (!VerQueryValueW(m_record.data(), key.c_str(), reinterpret_cast<void**>(&text), &length))
            return "(none)";
        return Utf8(std::wstring(text, length ? length - 1 : 0));
    }
    const VS_FIXEDFILEINFO* Fixed() {
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT size = 0;
        return VerQueryValueW(m_record.data(), L"\\", reinterpret_cast<void**>(&fixed), &size) ? fixed
                                                                                               : nullptr;
    }

  private:
    std::vector<char> m_record;
};

// Both programs carry the same record but for their description and file name.
void ExpectTheSharedRecord(VersionRecordOf& record) {
    EXPECT_EQ(record.Value(L"FileVersion"), hq5n::version::kVersionRecord.version);
    EXPECT_EQ(record.Value(L"ProductVersion"), hq5n::version::kVersionRecord.version);
    EXPECT_EQ(record.Value(L"ProductName"), hq5n::version::kVersionRecord.productName);
    EXPECT_EQ(record.Value(L"CompanyName"), HQ5N_COMPANY);
    EXPECT_EQ(record.Value(L"Comments"), hq5n::version::kVersionRecord.comment);
    EXPECT_EQ(record.Value(L"LegalCopyright"), hq5n::version::kVersionRecord.copyright);
    const VS_FIXEDFILEINFO* fixed = record.Fixed();
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->dwFileVersionMS, static_cast<DWORD>(MAKELONG(HQ5N_VERSION_MINOR, HQ5N_VERSION_MAJOR)));
    EXPECT_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(MAKELONG(HQ5N_VERSION_TWEAK, HQ5N_VERSION_PATCH)));
}

TEST(Win32Resources, VersionRecordIsChinesePrcUnicode) {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    VersionRecordOf record(path);
    ASSERT_TRUE(record.Found());
    ExpectTheSharedRecord(record);
    EXPECT_EQ(record.Value(L"FileDescription"), hq5n::version::kVersionRecord.description);
    EXPECT_EQ(record.Value(L"InternalName"), hq5n::version::kVersionRecord.internalName);
}

// The text of a module's manifest.
std::string ManifestOf(HMODULE module) {
    const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), RT_MANIFEST);
    if (!found)
        return {};
    const auto* text = static_cast<const char*>(LockResource(LoadResource(module, found)));
    return std::string(text, SizeofResource(module, found));
}

// Run as the user who starts it, sharp on every monitor, and an icon for every size Windows picks.
TEST(Win32Resources, TheWindowAsksForNoElevationScalesPerMonitorAndHasEveryIconSize) {
    const std::string manifest = ManifestOf(GetModuleHandleW(nullptr));
    EXPECT_NE(manifest.find(R"(requestedExecutionLevel level="asInvoker")"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("PerMonitorV2"), std::string::npos) << manifest;
    const HRSRC group = FindResourceW(nullptr, MAKEINTRESOURCEW(IDR_MAINFRAME), RT_GROUP_ICON);
    ASSERT_NE(group, nullptr);
    const auto* header = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, group)));
    const int count = header[4] | header[5] << 8;
    std::vector<int> sizes;
    for (int i = 0; i < count; ++i)
        sizes.push_back(header[6 + 14 * i] == 0 ? 256 : header[6 + 14 * i]); // 0 stands for 256
    EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 256}));
}

// hq5n-query.exe, named by the build in HQ5N_QUERY_EXE as a Linux path, which Wine has under Z:.
TEST(Win32Resources, TheReaderCarriesTheRecordAndAManifest) {
    const char* linuxPath = std::getenv("HQ5N_QUERY_EXE");
    if (!linuxPath)
        GTEST_SKIP() << "HQ5N_QUERY_EXE names no reader";
    std::wstring path = L"Z:" + Utf16(linuxPath);
    std::replace(path.begin(), path.end(), L'/', L'\\');
    VersionRecordOf record(path);
    ASSERT_TRUE(record.Found());
    ExpectTheSharedRecord(record);
    EXPECT_EQ(record.Value(L"FileDescription"), HQ5N_QUERY_DESCRIPTION);
    EXPECT_EQ(record.Value(L"OriginalFilename"), "hq5n-query.exe");
    EXPECT_EQ(record.Value(L"InternalName"), HQ5N_QUERY_INTERNAL_NAME);
    const HMODULE reader = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(reader, nullptr);
    EXPECT_NE(ManifestOf(reader).find(R"(requestedExecutionLevel level="asInvoker")"), std::string::npos);
    EXPECT_NE(FindResourceW(reader, MAKEINTRESOURCEW(HQ5N_QUERY_ICON), RT_GROUP_ICON), nullptr);
    FreeLibrary(reader);
}

} // namespace
