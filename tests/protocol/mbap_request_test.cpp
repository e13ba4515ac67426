// A Modbus TCP client's requests as the reader's server takes them: framed out of its stream,
// then forwarded to the line or answered at once.

#include "protocol/mbap_request.h"
#include "protocol/request_table.h"
#include "support/frames.h"

#include <gtest/gtest.h>

using namespace hq5n::protocol;

namespace {

TEST(MbapRequest, AStreamIsCutIntoWholeRequestsAndABrokenOneEndsIt) {
    const struct {
        const char* name;
        const char* hex;
        bool framed;
        std::size_t requests;
        // Whole requests are removed from pending as they are taken: 27 bytes less two requests of
        // 12 leave 3. A broken header stays where it is, so the last row keeps 7 of its 19 bytes.
        std::size_t left; // bytes waiting for more
    } rows[] = {
        {"one request", "00 01 00 00 00 06 01 03 00 10 00 02", true, 1, 0},
        {"two in one piece, a third begun",
         "00 01 00 00 00 06 01 03 00 10 00 02 00 02 00 00 00 06 02 03 00 00 00 11 00 03 00", true, 2, 3},
        {"a header cut short", "00 01 00 00 00", true, 0, 5},
        {"another protocol", "00 01 00 01 00 06 01 03 00 10 00 02", false, 0, 12},
        {"a length past the longest PDU", "00 01 00 00 00 FF 01 03", false, 0, 8},
        {"a length without a function", "00 01 00 00 00 01 01", false, 0, 7},
        {"a good request, then a broken one", "00 01 00 00 00 06 01 03 00 10 00 02 00 02 00 07 00 06 01",
         false, 1, 7},
    };
    for (const auto& row : rows) {
        std::vector<std::uint8_t> pending = Hex(row.hex);
        std::size_t requests = 0;
        const bool framed = TakeRequests(pending, [&](const FramedRequest& request) {
            // The rows number their transactions from 1, so this also checks that requests arrive
            // in stream order.
            EXPECT_EQ(request.transaction, requests + 1) << row.name;
            ++requests;
        });
        EXPECT_EQ(framed, row.framed) << row.name;
        EXPECT_EQ(requests, row.requests) << row.name;
        EXPECT_EQ(pending.size(), row.left) << row.name;
    }
}

TEST(MbapRequest, OnlyAReadOfHoldingRegistersIsForwardedAndEverythingElseAnsweredAtOnce) {
    const struct {
        const char* name;
        const char* pdu;
        // An answer is an exception PDU, the function with its top bit set and then a code: 01 for
        // a function not served, 02 for an address out of range, 03 for a bad count or size. The
        // limit of 7D, 125 registers, comes from the reply: 250 data bytes, function and byte
        // count make 252 of the 253 a PDU may have, and one register more would make 254.
        const char* answer; // empty: forwarded
    } rows[] = {
        {"the temperature's read", "03 00 10 00 02", ""},
        {"the most registers one reply holds", "03 00 00 00 7D", ""},
        {"an input-register read", "04 00 10 00 02", "84 01"},
        {"a write", "06 00 10 00 02", "86 01"},
        {"no registers", "03 00 10 00 00", "83 03"},
        {"more registers than a reply holds", "03 00 00 00 7E", "83 03"},
        {"past the last register", "03 FF FF 00 02", "83 02"},
        {"a read with bytes after it", "03 00 10 00 02 00", "83 03"},
        {"a read cut short", "03 00 10", "83 03"},
    };
    for (const auto& row : rows) {
        const Forwarding forwarding = PlanForwarding(7, Hex(row.pdu));
        EXPECT_EQ(ToHex(forwarding.answer), row.answer) << row.name;
        // Exactly one of the two is filled: a frame for the line or an answer for the client.
        EXPECT_EQ(forwarding.frame.has_value(), std::string_view(row.answer).empty()) << row.name;
    }
    // Forwarded as the catalogue's own request would go: station, PDU and CRC.
    EXPECT_EQ(*PlanForwarding(7, Hex("03 00 10 00 02")).frame, MakeRequest(QK_TEMPERATURE, 7));
}

} // namespace
