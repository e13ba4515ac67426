#include "win32/app/transmitter_dlg.h"

#include "dialog/control_ids.h"
#include "dialog/dialog_template.h"
#include "dialog/message_map.h"
#include "net/network_line.h"
#include "win32/app/data_exchange.h"
#include "win32/app/memory_template.h"
#include "win32/link/port_list.h"
#include "win32/link/utf16_text.h"
#include "win32/link/win32_line.h"

#include <algorithm>

namespace hq5n::win32 {

using namespace hq5n::protocol;
using namespace hq5n::dialog;

namespace {

HINSTANCE Module() { return GetModuleHandleW(nullptr); }

void AddItem(HWND combo, const std::string& item) {
    const std::wstring text = Utf16(item);
    if (SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                     reinterpret_cast<LPARAM>(text.c_str())) == CB_ERR)
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

} // namespace

CTransmitterDlg::CTransmitterDlg(std::chrono::milliseconds replyWait, Notices* notices)
    : TransmitterBehaviour(notices ? *notices : m_messageBoxes, net::PortOpener(OpenWin32Line), replyWait)
    , m_hIcon(LoadIconW(Module(), MAKEINTRESOURCEW(IDR_MAINFRAME))) {}

CTransmitterDlg::~CTransmitterDlg() {
    if (m_hWnd)
        DestroyWindow(m_hWnd);
}

INT_PTR CTransmitterDlg::DoModal() {
    m_modal = true;
    const std::vector<WORD> layout = DialogTemplateEx(g_MainDialog);
    return DialogBoxIndirectParamW(Module(), reinterpret_cast<LPCDLGTEMPLATEW>(layout.data()), nullptr,
                                   DialogProc, reinterpret_cast<LPARAM>(this));
}

HWND CTransmitterDlg::Create() {
    m_modal = false;
    const std::vector<WORD> layout = DialogTemplateEx(g_MainDialog);
    return CreateDialogIndirectParamW(Module(), reinterpret_cast<LPCDLGTEMPLATEW>(layout.data()), nullptr,
                                      DialogProc, reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK CTransmitterDlg::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* dlg = reinterpret_cast<CTransmitterDlg*>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        dlg->m_hWnd = window;
        return dlg->OnInitDialog();
    }
    auto* dlg = reinterpret_cast<CTransmitterDlg*>(GetWindowLongPtrW(window, DWLP_USER));
    if (!dlg)
        return FALSE;
    if (message == WM_NCDESTROY) {
        dlg->m_hWnd = nullptr;
        return FALSE;
    }
    return dlg->OnMessage(message, wParam, lParam);
}

// The message map.
INT_PTR CTransmitterDlg::OnMessage(UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_PAINT:
        if (!IsIconic(m_hWnd))
            return FALSE;
        OnPaint();
        return TRUE;
    case WM_COMMAND:
        return OnCommand(LOWORD(wParam), HIWORD(wParam));
    case WM_TIMER:
        OnTimer(static_cast<int>(wParam));
        return TRUE;
    case WM_DESTROY:
        KillTimer(REPLY_TIMER_ID);
        ClosePort();
        return FALSE;
    default:
        return FALSE;
    }
}

BOOL CTransmitterDlg::OnInitDialog() {
    for (const char* item : ComboItems(IDC_BAUD))
        AddItem(GetDlgItem(IDC_BAUD), item);
    FillPortList();
    UpdateData(false);
    SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    // The title bar's icon from the 16 px picture, not the 32 px one shrunk.
    const HANDLE small = LoadImageW(Module(), MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON,
                                    GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_SHARED);
    SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small ? small : m_hIcon));
    // The open notice comes up over the window, not before it.
    ShowWindow(m_hWnd, SW_SHOW);
    OpenPort();
    return TRUE;
}

void CTransmitterDlg::OnPaint() {
    PAINTSTRUCT paint;
    const HDC dc = BeginPaint(m_hWnd, &paint);
    SendMessageW(m_hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    RECT client;
    GetClientRect(m_hWnd, &client);
    const int x = (client.right - client.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
    const int y = (client.bottom - client.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
    DrawIcon(dc, x, y, m_hIcon);
    EndPaint(m_hWnd, &paint);
}

bool CTransmitterDlg::OnCommand(int id, int code) {
    if (id == IDC_PORT && code == CBN_DROPDOWN) {
        FillPortList();
        return true;
    }
    // Tab selects a combo box's whole text; without this the selection stays drawn after focus
    // has moved on, as if the port name were still being edited.
    if (id == IDC_PORT && code == CBN_KILLFOCUS) {
        SendMessageW(GetDlgItem(IDC_PORT), CB_SETEDITSEL, 0, MAKELPARAM(0xFFFF, 0));
        return true;
    }
    if (id == IDCANCEL) {
        OnCancel();
        return true;
    }
    // Enter in an edit box is the OK command; it does nothing, rather than end the program and
    // lose every value on screen.
    if (id == IDOK)
        return true;
    if (code != BN_CLICKED)
        return false;
    const auto command = std::find_if(kMessageMap.begin(), kMessageMap.end(),
                                      [id](const Command& entry) { return entry.id == id; });
    if (command == kMessageMap.end())
        return false;
    (this->*command->handler)();
    return true;
}

// Esc and the close box: the port is closed on every way out.
void CTransmitterDlg::OnCancel() {
    KillTimer(REPLY_TIMER_ID);
    ClosePort();
    EndDialog(IDCANCEL);
}

// The template's items and the ports the machine has now, which may include an adapter plugged in
// since the list was last shown; what the box shows stays.
void CTransmitterDlg::FillPortList() {
    const HWND combo = GetDlgItem(IDC_PORT);
    const std::string shown = ControlText(m_hWnd, IDC_PORT);
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    for (const char* item : ComboItems(IDC_PORT))
        AddItem(combo, item);
    for (const std::string& port : PresentSerialPorts())
        AddItem(combo, port);
    SetWindowTextW(combo, Utf16(shown).c_str());
}

void CTransmitterDlg::DDX_Text(int id, std::string& value, bool saving) {
    win32::DDX_Text(m_hWnd, id, value, saving);
}

void CTransmitterDlg::DDX_CBString(int id, std::string& value, bool saving) {
    win32::DDX_CBString(m_hWnd, id, value, saving);
}

std::string CTransmitterDlg::WindowText(int id) const { return ControlText(m_hWnd, id); }

void CTransmitterDlg::SetTimer(int id, std::chrono::milliseconds interval) {
    ::SetTimer(m_hWnd, static_cast<UINT_PTR>(id), static_cast<UINT>(interval.count()), nullptr);
}

void CTransmitterDlg::KillTimer(int id) { ::KillTimer(m_hWnd, static_cast<UINT_PTR>(id)); }

void CTransmitterDlg::EndDialog(int result) {
    if (m_modal)
        ::EndDialog(m_hWnd, result);
    else
        DestroyWindow(m_hWnd);
}

} // namespace hq5n::win32
