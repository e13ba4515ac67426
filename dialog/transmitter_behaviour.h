#pragma once

#include "dialog/notices.h"
#include "dialog/port_operations.h"
#include "protocol/query_kind.h"

#include <chrono>
#include <string>

namespace hq5n::dialog {

inline constexpr int REPLY_TIMER_ID = 1;
inline constexpr std::chrono::milliseconds kReplyWait{2000};

// What the configurator's window does, written once for every edition: the commands, the busy
// guard, the wait for a reply and what is made of it. An edition supplies its controls, addressed
// by identifier, timer 1 and the end of the dialog.
class TransmitterBehaviour {
  public:
    // Waits `replyWait` for each reply: kReplyWait, as specified.
    TransmitterBehaviour(Notices& notices, line::Opener openPort, std::chrono::milliseconds replyWait);
    virtual ~TransmitterBehaviour() = default;
    TransmitterBehaviour(const TransmitterBehaviour&) = delete;
    TransmitterBehaviour& operator=(const TransmitterBehaviour&) = delete;

    bool UpdateData(bool saveAndValidate);

    int OpenPort() { return m_link.OpenPort(); }
    void ClosePort() { m_link.ClosePort(); }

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

  protected:
    // Shows `value` in the control, or with `saving` reads the control into it.
    virtual void DDX_Text(int id, std::string& value, bool saving) = 0;
    // The same for a combo box, with the platform's rule for choosing an item.
    virtual void DDX_CBString(int id, std::string& value, bool saving) = 0;
    // What the control shows now, whatever its kind.
    virtual std::string WindowText(int id) const = 0;
    // Timer `id` fires OnTimer every `interval` from now on, until it is killed.
    virtual void SetTimer(int id, std::chrono::milliseconds interval) = 0;
    virtual void KillTimer(int id) = 0;
    virtual void EndDialog(int result) = 0;

    void DoDataExchange(bool saving);

  private:
    void StartQuery(protocol::QueryKind kind);

    Notices& m_notices;
    PortOperations m_link;
    std::chrono::milliseconds m_replyWait;
    std::string m_strStation = "0";
};

} // namespace hq5n::dialog
