#pragma once

#include "cli/query_options.h"
#include "cli/reading.h"

#include <QString>

// The lines that come before the first reading (the CSV header), or nothing.
QString OutputHeader(OutputFormat format);

// One reading in the chosen format, ending with a newline. As text, a failed reading shows nothing:
// its error goes to standard error alone.
QString FormatReading(OutputFormat format, const Reading& reading, bool polling);
