#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace hq5n::protocol {

// `format` with its {1}…{9} filled with `parts`: a text whose parts a translation may reorder.
std::string Fill(std::string_view format, std::initializer_list<std::string_view> parts);

} // namespace hq5n::protocol
