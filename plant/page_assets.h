#pragma once

#include <string_view>

namespace hq5n::plant {

// The page's own files (page/), built into the program: the page works with nothing beside the
// program but Debian's dygraphs.
extern const std::string_view kIndexHtml;
extern const std::string_view kPageJs;
extern const std::string_view kPageCss;

} // namespace hq5n::plant
