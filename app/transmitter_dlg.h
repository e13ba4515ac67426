#pragma once

#include "link/notices.h"
#include "link/serial_link.h"

#include <QDialog>
#include <QIcon>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

inline constexpr int REPLY_TIMER_ID = 1;
inline constexpr std::chrono::milliseconds kReplyWait{2000};

// The configurator's one window.
class CTransmitterDlg : public QDialog {
    Q_OBJECT

  public:
    // `notices` defaults to message boxes owned by the window; the program always waits kReplyWait.
    explicit CTransmitterDlg(Notices* notices = nullptr, std::chrono::milliseconds replyWait = kReplyWait);
    ~CTransmitterDlg() override;

    int DoModal();
    bool OnInitDialog();
    bool UpdateData(bool saveAndValidate);
    QWidget* GetDlgItem(int id) const;

    // The serial operations, delegated to the link.
    virtual int ReadReply(std::uint8_t* buffer, int maximum);
    virtual int DrainInput(std::uint8_t* buffer, int maximum);
    virtual int SendFrame(const std::uint8_t* frame, int length);
    virtual int OpenPort();
    virtual void ClosePort();

    void OnExit();
    void OnTimer(int id);
    void OnUpdateParams();
    void OnInstantFlow();
    void OnWorkingFlow();
    void OnTotalLow();
    void OnTotalHigh();
    void OnUnit();
    void OnTemperature();
    void OnCurrent();
    void OnFrequency();
    void OnPressure();
    void OnAllValues();
    void OnConfirmAddress();

    std::string m_strStation = "0";
    QIcon m_hIcon;

  public slots:
    // Every way out (the exit button, Esc, the close box) closes the port.
    void done(int result) override;

  protected:
    void DoDataExchange(bool saving);
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void CreateControls();
    void ConnectMessageMap();
    void StartQuery(int kind);
    void SetTimer(int id, std::chrono::milliseconds interval);
    QString WindowText(int id) const;

    std::unique_ptr<Notices> m_ownNotices;
    Notices& m_notices;
    SerialLink m_link;
    std::chrono::milliseconds m_replyWait;
    QTimer m_replyTimer;
    std::map<int, QWidget*> m_controls;
};
