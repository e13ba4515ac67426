// A plain libmodbus master, as a script's own tool would be written: opens PORT at 9600 bit/s, reads
// the 17 registers of station 1 once, exits 0 when they came. No sleep before the request, no
// search for other programs on the device: what a reading costs at the least.
// Usage: libmodbus_read PORT

#include <modbus.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: libmodbus_read PORT\n");
        return 2;
    }
    modbus_t* context = modbus_new_rtu(argv[1], 9600, 'N', 8, 1);
    if (!context || modbus_set_slave(context, 1) != 0 || modbus_connect(context) != 0) {
        std::fprintf(stderr, "libmodbus_read: cannot open %s: %s\n", argv[1], modbus_strerror(errno));
        modbus_free(context);
        return 3;
    }
    std::array<std::uint16_t, 17> registers{};
    const int read = modbus_read_registers(context, 0, static_cast<int>(registers.size()), registers.data());
    modbus_close(context);
    modbus_free(context);
    return read == static_cast<int>(registers.size()) ? 0 : 1;
}
