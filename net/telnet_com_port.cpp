/*
 * Builds the bytes that open a telnet session with a remote serial port, and decodes what the
 * server sends back. ComPortOpening puts the option negotiation first and the port settings after
 * it in one run, without waiting for replies. TelnetReceiver::Take walks incoming bytes through a
 * state machine kept in members, so a command may be split over several calls. It passes serial
 * data on, hands option requests to Negotiate and finished subnegotiations to EndSub. Refusals
 * gather in m_answers until the caller collects them with TakeAnswers and sends them.
 */
#include "net/telnet_com_port.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace hq5n::net {

using namespace hq5n::protocol;

namespace {

// The four verbs from WILL (251) to DONT (254) are consecutive and lie just below IAC; Take relies
// on that to recognise them with one comparison.
constexpr std::uint8_t kIac = 255;
constexpr std::uint8_t kDont = 254;
constexpr std::uint8_t kDo = 253;
constexpr std::uint8_t kWont = 252;
constexpr std::uint8_t kWill = 251;
constexpr std::uint8_t kSb = 250;
constexpr std::uint8_t kSe = 240;

// COM-port control commands from client to server; the server answers each with its code + 100.
constexpr std::uint8_t kSetBaudRate = 1;
constexpr std::uint8_t kSetDataSize = 2;
constexpr std::uint8_t kSetParity = 3;
constexpr std::uint8_t kSetStopSize = 4;
constexpr std::uint8_t kSetControl = 5;
constexpr std::uint8_t kSetLineStateMask = 10;
constexpr std::uint8_t kSetModemStateMask = 11;
constexpr std::uint8_t kServerReply = 100;

constexpr std::uint8_t kParityNone = 1;
constexpr std::uint8_t kOneStopBit = 1;
constexpr std::uint8_t kNoFlowControl = 1;

bool Wanted(std::uint8_t option) {
    return option == kTelnetBinary || option == kTelnetSuppressGoAhead || option == kTelnetComPort;
}

void AppendComPortCommand(std::vector<std::uint8_t>& out, std::uint8_t command,
                          std::span<const std::uint8_t> value) {
    // The framing bytes go in as they are and only the value is escaped: an IAC doubled in the
    // frame would read as data. A baud rate of 9600 gives 255 250 44 1, then 0 0 37 128, then 255
    // 240.
    out.insert(out.end(), {kIac, kSb, kTelnetComPort, command});
    AppendEscaped(out, value);
    out.insert(out.end(), {kIac, kSe});
}

} // namespace

std::vector<std::uint8_t> ComPortOpening(LineSpeed speed) {
    constexpr std::uint8_t kNegotiation[] = {
        kIac, kWill, kTelnetBinary,          kIac, kDo,   kTelnetBinary,  kIac, kWill, kTelnetSuppressGoAhead,
        kIac, kDo,   kTelnetSuppressGoAhead, kIac, kWill, kTelnetComPort,
    };
    std::vector<std::uint8_t> out;
    out.reserve(64); // the whole opening
    out.insert(out.end(), std::begin(kNegotiation), std::end(kNegotiation));
    const auto baud = static_cast<std::uint32_t>(BitsPerSecond(speed));
    // Most significant byte first, the order in which EndSub puts the confirmed speed together
    // again.
    const std::uint8_t baudBytes[] = {static_cast<std::uint8_t>(baud >> 24),
                                      static_cast<std::uint8_t>(baud >> 16),
                                      static_cast<std::uint8_t>(baud >> 8), static_cast<std::uint8_t>(baud)};
    AppendComPortCommand(out, kSetBaudRate, baudBytes);
    const std::uint8_t eight[] = {8}, none[] = {kParityNone}, one[] = {kOneStopBit},
                       noFlow[] = {kNoFlowControl}, quiet[] = {0};
    AppendComPortCommand(out, kSetDataSize, eight);
    AppendComPortCommand(out, kSetParity, none);
    AppendComPortCommand(out, kSetStopSize, one);
    AppendComPortCommand(out, kSetControl, noFlow);
    AppendComPortCommand(out, kSetLineStateMask, quiet);
    AppendComPortCommand(out, kSetModemStateMask, quiet);
    return out;
}

void AppendEscaped(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> data) {
    for (const std::uint8_t byte : data) {
        out.push_back(byte);
        if (byte == kIac)
            out.push_back(kIac);
    }
}

void TelnetReceiver::Take(std::span<const std::uint8_t> raw, LineBytes& data) {
    for (const std::uint8_t byte : raw) {
        switch (m_state) {
        case State::Data:
            if (byte == kIac)
                m_state = State::Command;
            else if (!data.Full())
                data.data[data.size++] = byte;
            break;
        case State::Command:
            // Set first, since most commands end here; the branches below override it when more
            // bytes belong to the command.
            m_state = State::Data;
            if (byte == kIac) {
                if (!data.Full())
                    data.data[data.size++] = byte;
            } else if (byte >= kWill) {
                // The option this verb speaks of is the next byte, which may come only in a later
                // call. IAC itself also passes the comparison above, so the test for a doubled 255
                // has to come before it.
                m_verb = byte;
                m_state = State::Option;
            } else if (byte == kSb) {
                // Length and overflow mark start afresh, or the remains of the previous
                // subnegotiation would be read as part of this one.
                m_subLength = 0;
                m_subOverflow = false;
                m_state = State::Sub;
            } // any other command (NOP, go-ahead, ...) carries nothing for us
            break;
        case State::Option:
            Negotiate(m_verb, byte);
            m_state = State::Data;
            break;
        case State::Sub:
            if (byte == kIac) {
                m_state = State::SubCommand;
            } else if (m_subLength < m_sub.size()) {
                m_sub[m_subLength++] = byte;
            } else {
                // Surplus bytes are still consumed up to the closing IAC SE, so they do not end up
                // among the serial data.
                m_subOverflow = true;
            }
            break;
        case State::SubCommand:
            if (byte == kSe) {
                EndSub();
                m_state = State::Data;
            } else {
                // IAC IAC is a 0xFF inside; anything else ends a malformed subnegotiation.
                if (byte == kIac && m_subLength < m_sub.size())
                    m_sub[m_subLength++] = byte;
                // After a doubled IAC the subnegotiation goes on; after any other byte it is
                // dropped without EndSub, and the next byte counts as data.
                m_state = byte == kIac ? State::Sub : State::Data;
            }
            break;
        }
    }
}

void TelnetReceiver::Negotiate(std::uint8_t verb, std::uint8_t option) {
    // We offered and asked for every option we want at the start, so a server's yes needs no
    // answer; a request for anything else is refused, and a refusal is taken as it stands.
    switch (verb) {
    case kWill:
        if (!Wanted(option))
            m_answers.insert(m_answers.end(), {kIac, kDont, option});
        break;
    case kDo:
        if (!Wanted(option))
            m_answers.insert(m_answers.end(), {kIac, kWont, option});
        break;
    case kDont:
    case kWont:
        // Of the refusals only this one is remembered, and nothing here clears it again.
        if (option == kTelnetComPort)
            m_comPortRefused = true;
        break;
    default:
        break;
    }
}

void TelnetReceiver::EndSub() {
    if (m_subOverflow || m_subLength < 2 || m_sub[0] != kTelnetComPort)
        return;
    // Six bytes are the option, the reply code 101 and a four-byte rate: 44 101 0 0 37 128
    // confirms 37 * 256 + 128 = 9600. A reply of another length leaves the last confirmed speed
    // alone.
    if (m_sub[1] == kServerReply + kSetBaudRate && m_subLength == 6)
        m_confirmedSpeed = std::uint32_t{m_sub[2]} << 24 | std::uint32_t{m_sub[3]} << 16 |
                           std::uint32_t{m_sub[4]} << 8 | std::uint32_t{m_sub[5]};
}

// The exchange leaves an empty list behind, so no answer is handed out twice.
std::vector<std::uint8_t> TelnetReceiver::TakeAnswers() { return std::exchange(m_answers, {}); }

} // namespace hq5n::net
