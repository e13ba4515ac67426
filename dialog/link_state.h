#pragma once

#include "dialog/serial_line.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

// Link and transaction state, one instance each for the whole run.
extern std::unique_ptr<SerialLine> g_hComm; // the port last opened; kept after closing
extern std::uint8_t g_bPortOpen;            // 1 while the port is open
extern int g_bSent;                         // 1 after a send wrote the whole frame
extern std::uint8_t g_bIdle;                // 1 while no query is outstanding
extern std::array<std::uint8_t, 512> g_ReplyBuffer;
extern std::string g_strPort; // port name as the operator typed it
extern std::string g_strBaud; // speed text, "4800BPS" or "9600BPS"

// Closes the port and puts this state and the protocol's back to their start values (for tests).
void ResetLinkState();
