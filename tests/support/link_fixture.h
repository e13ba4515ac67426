#pragma once

// A link to a simulated transmitter over a real pseudo-terminal, with the notices recorded.

#include "dialog/build_request.h"
#include "dialog/decode_reply.h"
#include "dialog/port_operations.h"
#include "dialog/window_state.h"
#include "net/network_line.h"
#include "posix/port_name.h"
#include "protocol/reply_frame.h"
#include "qt/link/qt_line.h"
#include "sim/pty_server.h"
#include "support/known_values.h"
#include "support/peeking_line.h"
#include "support/recording_notices.h"
#include "support/window_state_reset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace hq5n::protocol;
using namespace hq5n::dialog;
using namespace hq5n::qt;
using namespace hq5n::sim;

class LinkFixture : public ::testing::Test {
  protected:
    void SetUp() override { ResetWindowState(); }
    void TearDown() override {
        link.ClosePort();
        ResetWindowState();
    }

    static SimulatorSettings KnownSettings() {
        SimulatorSettings settings;
        settings.fixed = KnownValues();
        return settings;
    }

    void StartSimulator(const SimulatorSettings& settings = KnownSettings()) {
        sim = std::make_unique<PtyServer>(settings);
        sim->Start();
        g_strPort = sim->DevicePath();
    }

    void OpenSimulator(const SimulatorSettings& settings = KnownSettings()) {
        StartSimulator(settings);
        ASSERT_EQ(link.OpenPort(), 1) << notices.texts.join('\n').toStdString();
        notices.Take();
    }

    // Waits until the open port holds at least `count` bytes, reading nothing away.
    static bool WaitForQueued(int count, std::chrono::milliseconds wait) {
        return Peeked().WaitForInput(static_cast<std::size_t>(count), wait);
    }
    static PeekingLine& Peeked() { return static_cast<PeekingLine&>(*g_hComm); }

    // Waits until the port holds as many bytes as a data reply to `kind` has.
    static bool WaitForReply(QueryKind kind, std::chrono::milliseconds wait) {
        return WaitForQueued(static_cast<int>(ReplyLength(kind)), wait);
    }

    // One query as the window makes it, except that it stops waiting as soon as the reply is in.
    // Returns what ReadReply returned.
    int Query(QueryKind kind, std::chrono::milliseconds wait = std::chrono::seconds(2)) {
        g_nQueryKind = kind;
        if (link.SendFrame(BuildRequest(), 8) != 8)
            return -2;
        WaitForReply(kind, wait);
        return link.ReadReply(g_ReplyBuffer.data(), static_cast<int>(g_ReplyBuffer.size()));
    }

    std::string Decode(int count) { return DecodeReply(g_nQueryKind, g_ReplyBuffer.data(), count).errorText; }

    RecordingNotices notices;
    PortOperations link{notices, Peeking(hq5n::net::PortOpener(QtLineOpener(hq5n::posix::kStandardPortDir)))};
    std::unique_ptr<PtyServer> sim;
};
