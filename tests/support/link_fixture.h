#pragma once

// A link to a simulated transmitter over a real pseudo-terminal, with the notices recorded.

#include "link/link_state.h"
#include "link/serial_link.h"
#include "protocol/build_request.h"
#include "protocol/decode_reply.h"
#include "protocol/protocol_state.h"
#include "protocol/reply_frame.h"
#include "sim/pty_server.h"
#include "support/known_values.h"
#include "support/recording_notices.h"

#include <gtest/gtest.h>

#include <memory>

class LinkFixture : public ::testing::Test {
  protected:
    void SetUp() override { ResetLinkState(); }
    void TearDown() override {
        link.ClosePort();
        ResetLinkState();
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

    // Waits until the bytes queued on the open port hold a whole reply to `kind`, reading nothing.
    static bool WaitForReply(int kind, std::chrono::milliseconds wait) {
        const auto end = std::chrono::steady_clock::now() + wait;
        for (;;) {
            const QByteArray queued = g_hComm->Held();
            if (ReplyComplete(kind, std::span(reinterpret_cast<const std::uint8_t*>(queued.constData()),
                                              static_cast<std::size_t>(queued.size()))))
                return true;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            g_hComm->WaitForInput(left);
        }
    }

    // One query as the window makes it, except that it stops waiting as soon as the reply is in.
    // Returns what ReadReply returned.
    int Query(int kind, std::chrono::milliseconds wait = std::chrono::seconds(2)) {
        g_nQueryKind = kind;
        if (link.SendFrame(BuildRequest(), 8) != 8)
            return -2;
        WaitForReply(kind, wait);
        return link.ReadReply(g_ReplyBuffer.data(), static_cast<int>(g_ReplyBuffer.size()));
    }

    std::string_view Decode(int count) {
        return DecodeReply(g_nQueryKind, g_ReplyBuffer.data(), count).errorText;
    }

    RecordingNotices notices;
    SerialLink link{notices};
    std::unique_ptr<PtyServer> sim;
};
