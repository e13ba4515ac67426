#pragma once

#include <string>

namespace hq5n::cli {

// The reader's side towards the person or script that runs it, on this platform.

enum class Stream { Out, Err };

// Writes a whole line or more at once, straight to the file or console: a log read while it grows
// never shows half a reading, and nothing waits in a buffer when the program is stopped. Text is
// UTF-8; a console that cannot take UTF-8 gets it in its own terms.
void Print(Stream stream, const std::string& text);

// A message of the reader's own to whoever runs it: on standard error, a line of its own with the
// program's name in front, as a message in a log of many programs needs.
inline void Say(const std::string& message) { Print(Stream::Err, "hq5n-query: " + message + '\n'); }

// From now on Ctrl-C and termination requests only set the stop request: the reply wait looks at
// it every few tens of milliseconds and ends cleanly, releasing the port.
void CatchStopRequests();

// 0 until a stop was asked; then the number of the signal that asked (SIGINT for Ctrl-C).
int StopSignal();

// Whether the stream goes to a terminal (a console on Windows), not a file or a pipe.
bool IsTerminal(Stream stream);

// How many columns the terminal standard error shows has now; 80 where it cannot be told.
int ErrorColumns();

// The program that reads our standard output has gone (`| head -1`).
bool OutputClosed();

} // namespace hq5n::cli
