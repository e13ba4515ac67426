/*
 * Settles the locale first, since an unset or C locale answers no before LANGUAGE is even read,
 * then lets LANGUAGE's entries overrule it.
 */
#include "language/locale_variables.h"

#include <algorithm>
#include <string_view>

namespace hq5n::language {

namespace {

bool IsChinese(std::string_view name) { return name.starts_with("zh"); }

} // namespace

bool ChineseWanted(const std::function<std::string(const char* name)>& variable) {
    std::string locale;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (locale.empty())
            locale = variable(name);
    if (locale.empty() || locale == "C" || locale.starts_with("C.") || locale == "POSIX")
        return false;
    const std::string languages = variable("LANGUAGE");
    for (std::size_t start = 0; start < languages.size();) {
        // Where no colon is left, npos is cut to the length: "fr:zh_CN" gives "fr", which is
        // passed over, then "zh_CN" from 3, which answers true.
        const std::size_t end = std::min(languages.find(':', start), languages.size());
        const std::string_view entry = std::string_view(languages).substr(start, end - start);
        if (IsChinese(entry) || entry.starts_with("en"))
            return IsChinese(entry);
        start = end + 1;
    }
    return IsChinese(locale);
}

} // namespace hq5n::language
