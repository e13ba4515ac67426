#pragma once

#include "dialog/transmitter_behaviour.h"
#include "qt/app/message_box_notices.h"

#include <QDialog>
#include <QIcon>
#include <QTimer>

#include <map>
#include <string>

namespace hq5n::qt {

// The configurator's one window, drawn with Qt Widgets.
class CTransmitterDlg : public QDialog, public dialog::TransmitterBehaviour {
    Q_OBJECT

  public:
    // Opens COMn as ttyS(n-1) in `comFolder` (the machine's own are posix::kStandardPortDir), waits
    // `replyWait` for each reply (dialog::kReplyWait), and tells the operator through `notices`,
    // or message boxes of its own where there are none.
    CTransmitterDlg(std::string comFolder, std::chrono::milliseconds replyWait,
                    dialog::Notices* notices = nullptr);
    ~CTransmitterDlg() override;

    int DoModal();
    // Ends the window at once, whatever notice is up, with the port closed: the program is asked
    // to end. Nothing it still does on the way out asks the operator anything.
    void Stop();
    bool OnInitDialog();
    QWidget* GetDlgItem(int id) const;

    QIcon m_hIcon;

  public slots:
    // Every way out (the exit button, Esc, the close box) closes the port.
    void done(int result) override;

  protected:
    void DDX_Text(int id, std::string& value, bool saving) override;
    void DDX_CBString(int id, std::string& value, bool saving) override;
    std::string WindowText(int id) const override;
    void SetTimer(int id, std::chrono::milliseconds interval) override;
    void KillTimer(int id) override;
    void EndDialog(int result) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void CreateControls();
    void ConnectMessageMap();

    // Constructed after the behaviour that reports to it, and used only once both exist.
    MessageBoxNotices m_messageBoxes{this};
    QTimer m_replyTimer;
    std::map<int, QWidget*> m_controls;
    bool m_stopped = false;
};

} // namespace hq5n::qt
