#include "dialog/window_state.h"

#include "dialog/value_boxes.h"

namespace hq5n::dialog {

using namespace hq5n::protocol;

std::unique_ptr<line::Line> g_hComm;
std::uint8_t g_bPortOpen = 0;
int g_bSent = 0;
std::uint8_t g_bIdle = 1;
std::array<std::uint8_t, kInputLimit> g_ReplyBuffer{};
std::string g_strPort = kDefaultPort;
std::string g_strBaud = kDefaultBaud;

QueryKind g_nQueryKind = QK_INSTANT_FLOW;
int g_nStation = 0;
std::array<RequestFrame, QK_COUNT> g_RequestTable = kRequestCatalogue;

std::string g_strInstantFlow;
std::string g_strWorkingFlow;
std::string g_strTotalLow;
std::string g_strTotalHigh;
std::string g_strTemperature;
std::string g_strPressure;
std::string g_strFrequency;
std::string g_strCurrent;
std::string g_strUnit;

void ResetWindowState() {
    g_hComm.reset();
    g_bPortOpen = 0;
    g_bSent = 0;
    g_bIdle = 1;
    g_ReplyBuffer.fill(0);
    g_strPort = kDefaultPort;
    g_strBaud = kDefaultBaud;
    g_nQueryKind = QK_INSTANT_FLOW;
    g_nStation = 0;
    g_RequestTable = kRequestCatalogue;
    for (const ValueBox& box : kValueBoxes)
        box.text.clear();
}

} // namespace hq5n::dialog
