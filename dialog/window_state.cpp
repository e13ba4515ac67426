/*
 * Defines the window's shared state as it stands before the first click: no port, nothing sent,
 * station 0 and empty value texts.
 */
#include "dialog/window_state.h"

namespace hq5n::dialog {

using namespace hq5n::protocol;

std::unique_ptr<line::Line> g_hComm;
std::uint8_t g_bPortOpen = 0;
int g_bSent = 0;
// Starts at 1, because StartQuery refuses every query while this is 0.
std::uint8_t g_bIdle = 1;
std::array<std::uint8_t, kInputLimit> g_ReplyBuffer{};
std::string g_strPort = kDefaultPort;
std::string g_strBaud = kDefaultBaud;

QueryKind g_nQueryKind = QK_INSTANT_FLOW;
int g_nStation = 0;
// A writable copy, so completing an entry in place leaves the catalogue unchanged.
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

} // namespace hq5n::dialog
