#pragma once

#include "dialog/link_settings.h"
#include "line/line.h"
#include "protocol/query_kind.h"
#include "protocol/request_table.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace hq5n::dialog {

// The window's model: link, transaction and display state, one instance each for the whole run.

extern std::unique_ptr<line::Line> g_hComm; // the port last opened; kept after closing
extern std::uint8_t g_bPortOpen;            // 1 while the port is open
extern int g_bSent;                         // 1 after a send wrote the whole frame
extern std::uint8_t g_bIdle;                // 1 while no query is outstanding
extern std::array<std::uint8_t, protocol::kInputLimit> g_ReplyBuffer;
extern std::string g_strPort; // port name as the operator typed it
extern std::string g_strBaud; // speed text, one of kSpeedNames

extern protocol::QueryKind g_nQueryKind; // kind of the latest query: selects the request and the reply layout
extern int g_nStation;                   // confirmed station number; its low 8 bits address every request

// The requests as last built, one per kind: BuildRequest completes the current kind's entry in
// place and that entry is what goes on the line.
extern std::array<protocol::RequestFrame, protocol::QK_COUNT> g_RequestTable;

// The nine value texts, UTF-8, each bound to one box of the window.
extern std::string g_strInstantFlow;
extern std::string g_strWorkingFlow;
extern std::string g_strTotalLow;
extern std::string g_strTotalHigh;
extern std::string g_strTemperature;
extern std::string g_strPressure;
extern std::string g_strFrequency;
extern std::string g_strCurrent;
extern std::string g_strUnit;

} // namespace hq5n::dialog
