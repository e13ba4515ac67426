#pragma once

#include <string>
#include <vector>

namespace hq5n::posix {

// Other processes with `device` (a canonical path) open, as "program(进程 pid)", from the text of
// their file descriptors' links: reading a link never waits on the file system behind it, so a hung
// mount cannot freeze the program. Our own process is left out, and so is the far end of a
// pseudo-terminal: a program that holds its master (socat, a simulator) relays the line's bytes
// and takes none of ours, even where it keeps the slave open beside it as socat does.
std::vector<std::string> OtherHolders(const std::string& device);

// Holders as the operator reads them: "mbpoll(进程 12)、socat(进程 34)".
std::string HolderNames(const std::vector<std::string>& holders);

} // namespace hq5n::posix
