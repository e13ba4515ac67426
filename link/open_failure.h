#pragma once

#include <QString>

// Why the serial device at `path` cannot be opened, and what the operator can do about it, found
// from the device itself: the serial port library reports "permission denied" and "in use by
// another program" alike.
QString OpenFailureReason(const QString& path);
