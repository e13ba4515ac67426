/*
 * Checks the path DevicePath makes of a port name: COM numbers start at 1 where ttyS starts at 0,
 * so COM10 becomes ttyS9.
 */
#include "posix/port_name.h"

#include <gtest/gtest.h>

using namespace hq5n::posix;

namespace {

TEST(DevicePath, MapsPortNamesToDevices) {
    // COM0 and COM1000 lie just outside the numbers that are mapped, so they are treated like any
    // other device name.
    const struct {
        const char* name;
        const char* path;
    } rows[] = {
        {"COM1", "/dev/ttyS0"},       {"com2", "/dev/ttyS1"},
        {"Com10", "/dev/ttyS9"},      {"COM0", "/dev/COM0"},
        {"COM999", "/dev/ttyS998"},   {"COM1000", "/dev/COM1000"},
        {"COM1x", "/dev/COM1x"},      {"ttyUSB0", "/dev/ttyUSB0"},
        {"/dev/pts/3", "/dev/pts/3"}, {"serial/by-id/usb-FTDI", "/dev/serial/by-id/usb-FTDI"},
        {"/tmp/hq5n", "/tmp/hq5n"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(DevicePath(row.name, kStandardPortDir), row.path) << row.name;
    // The standard ports' folder is the window's to say: its tests lead COMn to pseudo-terminals.
    EXPECT_EQ(DevicePath("COM3", "/tmp/ports"), "/tmp/ports/ttyS2");
    // Only COMn names follow the given folder.
    EXPECT_EQ(DevicePath("ttyUSB0", "/tmp/ports"), "/dev/ttyUSB0");
}

} // namespace
