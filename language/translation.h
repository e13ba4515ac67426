#pragma once

#include "language/catalogue.h"
#include "protocol/text_fill.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace hq5n::language {

// The texts of the reader and the simulator are said in the user's language. Each is written
// once, in the language of the part that says it: the window's and the line's in Chinese, as the
// window shows them; the reader's own in English. The catalogue of the user's language carries
// the others over. A program that chooses none (the windows) says every text as written.

// Chosen once, at start, before any thread that speaks.
void UseCatalogue(Catalogue catalogue);

// Marks a text that is said later, through Tr, for the catalogues: a table's.
constexpr const char* Translatable(const char* text) { return text; }

// `text` in the user's language.
std::string Tr(std::string_view text);

// `format` in the user's language, its {1}…{9} filled with `parts` (a translation may put them in
// another order).
std::string Tr(std::string_view format, std::initializer_list<std::string_view> parts);

} // namespace hq5n::language
