#pragma once

#include <QString>

#include <string>

// The folder of the standard serial ports' devices; tests put pseudo-terminals there in place of
// the machine's own ports, whose settings they must not touch.
extern QString g_strStandardPortDir; // "/dev"

// The device a port name opens: "COMn" in any letter case is the n-th standard serial port,
// /dev/ttyS(n-1); a name that starts with / is a path; any other name is looked up under /dev/.
QString DevicePath(const std::string& portName);
