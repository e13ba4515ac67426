#pragma once

// The window's state as a program starts with it, for each test to begin afresh: the port closed,
// the link settings, station and request table built in, every value text empty.

#include "dialog/value_boxes.h"
#include "dialog/window_state.h"

inline void ResetWindowState() {
    using namespace hq5n::dialog;
    g_hComm.reset();
    g_bPortOpen = 0;
    g_bSent = 0;
    g_bIdle = 1;
    g_ReplyBuffer.fill(0);
    g_strPort = kDefaultPort;
    g_strBaud = kDefaultBaud;
    g_nQueryKind = hq5n::protocol::QK_INSTANT_FLOW;
    g_nStation = 0;
    g_RequestTable = hq5n::protocol::kRequestCatalogue;
    for (const ValueBox& box : kValueBoxes)
        box.text.clear();
}
