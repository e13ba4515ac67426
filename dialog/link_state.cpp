/*
 * Defines the link state at its start values, and a reset that destroys the line object before
 * restoring the flags, buffer, texts and protocol state.
 */
#include "dialog/link_state.h"

#include "protocol/protocol_state.h"

std::unique_ptr<SerialLine> g_hComm;
std::uint8_t g_bPortOpen = 0;
int g_bSent = 0;
std::uint8_t g_bIdle = 1;
std::array<std::uint8_t, 512> g_ReplyBuffer{};
std::string g_strPort = "COM1";
std::string g_strBaud = "9600BPS";

void ResetLinkState() {
    g_hComm.reset();
    g_bPortOpen = 0;
    g_bSent = 0;
    g_bIdle = 1;
    g_ReplyBuffer.fill(0);
    g_strPort = "COM1";
    g_strBaud = "9600BPS";
    ResetProtocolState();
}
