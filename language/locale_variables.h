#pragma once

#include <functional>
#include <string>

namespace hq5n::language {

// Whether the environment asks for Chinese, as gettext reads it: the first entry of LANGUAGE
// that names a language we have (zh or en), unless the locale is C; else the locale of LC_ALL,
// LC_MESSAGES or LANG, the first that is set. `variable` gives a variable's value, empty if unset.
bool ChineseWanted(const std::function<std::string(const char* name)>& variable);

} // namespace hq5n::language
