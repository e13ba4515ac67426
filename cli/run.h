#pragma once

#include <string>
#include <vector>

namespace hq5n::cli {

// hq5n-query with these arguments (after the program's name, in UTF-8): its exit status.
int Run(const std::vector<std::string>& arguments);

} // namespace hq5n::cli
