#pragma once

#include "cli/query_options.h"
#include "cli/reading.h"

#include <QString>

// The lines that come before the first reading (the CSV header), or nothing.
QString OutputHeader(OutputFormat format);

// One reading in the chosen format, ending with a newline. As text, a failed reading shows nothing:
// its error goes to standard error alone.
QString FormatReading(OutputFormat format, const Reading& reading, bool polling);

// The machine-readable name of why a reading failed: no-response, incomplete, bad-crc, exception,
// port-closed, port-failed.
QString ErrorKindName(ReadingError error);

// A reading's time, ISO 8601 in UTC to the millisecond.
QString ReadingTime(const Reading& reading);
