#pragma once

#include "dialog/transmitter_behaviour.h"
#include "win32/app/message_box_notices.h"

#include <windows.h>

namespace hq5n::win32 {

// The configurator's one window, from the dialog template in the program's resources.
class CTransmitterDlg : public dialog::TransmitterBehaviour {
  public:
    // Waits `replyWait` for each reply (dialog::kReplyWait), and tells the operator through
    // `notices`, or message boxes of its own where there are none.
    explicit CTransmitterDlg(std::chrono::milliseconds replyWait, dialog::Notices* notices = nullptr);
    ~CTransmitterDlg() override;

    // Runs the window until it ends.
    INT_PTR DoModal();
    // Creates the window without running it, for a caller that pumps the messages itself.
    HWND Create();
    HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }

    HWND m_hWnd = nullptr;
    HICON m_hIcon;

  protected:
    void DDX_Text(int id, std::string& value, bool saving) override;
    void DDX_CBString(int id, std::string& value, bool saving) override;
    std::string WindowText(int id) const override;
    void SetTimer(int id, std::chrono::milliseconds interval) override;
    void KillTimer(int id) override;
    void EndDialog(int result) override;

  private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    BOOL OnInitDialog();
    void OnPaint();
    bool OnCommand(int id, int code);
    void OnCancel();
    void FillPortList();

    MessageBoxNotices m_messageBoxes{m_hWnd};
    bool m_modal = false;
};

} // namespace hq5n::win32
