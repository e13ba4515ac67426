/*
 * Fills numbered slots in one left-to-right pass, so braces inside an inserted part are not
 * expanded again.
 */
#include "protocol/text_fill.h"

#include <vector>

namespace hq5n::protocol {

std::string Fill(std::string_view format, std::initializer_list<std::string_view> parts) {
    const std::vector<std::string_view> fill(parts);
    std::string out;
    for (std::size_t at = 0; at < format.size(); ++at) {
        const bool slot = format[at] == '{' && at + 2 < format.size() && format[at + 2] == '}' &&
                          format[at + 1] >= '1' && format[at + 1] <= '9';
        // fill.size() stands for "no slot"; {3} with only two parts gets index 2 and likewise
        // stays in the text as written.
        const std::size_t index = slot ? static_cast<std::size_t>(format[at + 1] - '1') : fill.size();
        if (index < fill.size()) {
            out += fill[index];
            at += 2;
        } else {
            out += format[at];
        }
    }
    return out;
}

} // namespace hq5n::protocol
