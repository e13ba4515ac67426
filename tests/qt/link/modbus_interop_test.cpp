// Interoperation with libmodbus, an independent Modbus RTU implementation: as master against the
// simulated transmitter, and as slave against the configurator's link and protocol.

#include "dialog/link_texts.h"
#include "dialog/value_boxes.h"
#include "protocol/quantities.h"
#include "protocol/request_table.h"
#include "support/link_fixture.h"
#include "support/null_modem.h"

#include <modbus.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

using namespace hq5n::protocol;
using namespace hq5n::dialog;

namespace {

// Owns one libmodbus RTU context at 9600 8N1 and closes and frees it on destruction. Construction
// does not open the line: modbus_connect is a separate step. ctx is null if libmodbus could not
// create the context, so the destructor tests it first.
struct ModbusContext {
    explicit ModbusContext(const std::string& path, int station)
        : ctx(modbus_new_rtu(path.c_str(), 9600, 'N', 8, 1)) {
        if (ctx) {
            modbus_set_slave(ctx, station);
            modbus_set_response_timeout(ctx, 1, 0);
        }
    }
    ~ModbusContext() {
        if (ctx) {
            modbus_close(ctx);
            modbus_free(ctx);
        }
    }
    modbus_t* ctx;
};

TEST(ModbusMasterAgainstSimulator, ReadsTheSameValues) {
    SimulatorSettings settings;
    settings.fixed = KnownValues();
    settings.slave.stations = {5};
    PtyServer sim(settings);
    sim.Start();
    const ValueBlock block = EncodeValueBlock(ValuesAt(0, KnownValues()));

    ModbusContext master(sim.DevicePath(), 5);
    ASSERT_NE(master.ctx, nullptr);
    ASSERT_EQ(modbus_connect(master.ctx), 0) << modbus_strerror(errno);
    for (const QuantityFacts& facts : kQuantities) {
        const QueryKind kind = facts.kind;
        const int start = StartAddress(kind);
        const int count = RegisterCount(kind);
        // Room for the longest read: all values together take 17 registers, or 34 data bytes.
        std::uint16_t registers[17] = {};
        ASSERT_EQ(modbus_read_registers(master.ctx, start, count, registers), count)
            << "kind " << kind << ": " << modbus_strerror(errno);
        for (int r = 0; r < count; ++r) {
            // Register r of a read from start holds bytes start + 2r and start + 2r + 1, high byte
            // first. With start 4, register 1 is bytes 6 and 7.
            const int byte = start + 2 * r; // the transmitter's addresses count bytes
            EXPECT_EQ(registers[r],
                      block[static_cast<std::size_t>(byte)] << 8 | block[static_cast<std::size_t>(byte) + 1])
                << "kind " << kind << " register " << r;
        }
    }
    std::uint16_t registers[2] = {};
    EXPECT_EQ(modbus_read_registers(master.ctx, 0x20, 2, registers), -1) << "past the value block";
    // libmodbus turns an exception reply into -1 with a matching errno, so this check tells a
    // refusal by the simulator from a mere timeout.
    EXPECT_EQ(errno, EMBXILADD);
    EXPECT_EQ(modbus_write_register(master.ctx, 0, 1), -1);
    EXPECT_EQ(errno, EMBXILFUN);
}

// A transmitter built on libmodbus: its register map is refilled before each request with the value
// block's bytes at the request's byte address, so that libmodbus frames the reply on its own.
class ModbusSlave {
  public:
    // The thread starts last, once the line is connected and its timeout set, because Serve uses
    // the context, the map and the mutex at once.
    explicit ModbusSlave(const std::string& path, const ValueBlock& block)
        : m_context(path, 1)
        , m_map(modbus_mapping_new(0, 0, 64, 0))
        , m_block(block) {
        if (modbus_connect(m_context.ctx) != 0)
            throw std::runtime_error(modbus_strerror(errno));
        // Without this limit modbus_receive would block until a request came, and the destructor's
        // join could hang. It now returns after 100 ms of silence, so Serve looks at m_stop again.
        modbus_set_indication_timeout(m_context.ctx, 0, 100000);
        m_thread = std::thread([this] { Serve(); });
    }
    ~ModbusSlave() {
        // The thread must have ended before the map it replies from is freed. The context closes
        // later still, as a member.
        m_stop = true;
        m_thread.join();
        modbus_mapping_free(m_map);
    }

    // Call before the request, with the same start and count. The map needs refilling because one
    // register number means different bytes in different reads: a read from 0 wants bytes 8 and 9
    // in register 4, a read from 4 wants bytes 4 and 5 there. Nothing is range-checked here.
    void Expect(int start, int count) {
        const std::lock_guard lock(m_mutex);
        for (int r = 0; r < count; ++r) {
            const std::size_t byte = static_cast<std::size_t>(start + 2 * r);
            m_map->tab_registers[start + r] =
                static_cast<std::uint16_t>(m_block[byte] << 8 | m_block[byte + 1]);
        }
    }

  private:
    void Serve() {
        std::uint8_t request[MODBUS_RTU_MAX_ADU_LENGTH];
        while (!m_stop) {
            const int length = modbus_receive(m_context.ctx, request);
            // A timeout gives -1 and a request for another station gives 0; neither is answered.
            if (length > 0) {
                // Locked after the receive, so that Expect need not wait while the line is silent.
                const std::lock_guard lock(m_mutex);
                modbus_reply(m_context.ctx, request, length, m_map);
            }
        }
    }

    ModbusContext m_context;
    modbus_mapping_t* m_map;
    ValueBlock m_block;
    std::mutex m_mutex;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class ModbusSlaveAgainstLink : public LinkFixture {};

TEST_F(ModbusSlaveAgainstLink, LinkAndProtocolReadItsValues) {
    NullModem wire;
    ModbusSlave slave(wire.PathA(), EncodeValueBlock(ValuesAt(0, KnownValues())));
    g_strPort = wire.PathB();
    g_nStation = 1;
    ASSERT_EQ(link.OpenPort(), 1);
    notices.Take();
    for (const QuantityFacts& facts : kQuantities) {
        const QueryKind kind = facts.kind;
        // Emptied for each kind, so that a text left by an earlier reply cannot pass for this
        // one's.
        for (const ValueBox& box : kValueBoxes)
            box.text.clear();
        slave.Expect(StartAddress(kind), RegisterCount(kind));
        const int n = Query(kind);
        ASSERT_GT(n, 0) << "kind " << kind;
        EXPECT_EQ(Decode(n), "") << "kind " << kind;
        for (const QueryKind k : kSingleValueKinds) {
            // The reply to QK_ALL has to fill every single value; any other reply is checked for
            // its own value alone.
            if (kind == QK_ALL || kind == k) {
                EXPECT_EQ(ValueText(k), kKnownTexts[static_cast<std::size_t>(k)])
                    << "kind " << kind << " value " << k;
            }
        }
    }
}

} // namespace
