/*
 * Turns the text of a config file into key and value pairs, or stops at the first line it can't
 * accept and returns only that problem. ReadConfig takes one line at a time off the front of its
 * view, cuts the comment, splits at the first equals sign and checks the key before the value. For
 * an unknown key it asks NearestName for a suggestion, which ranks the known names by edit
 * distance.
 */
#include "cli/config_file.h"

#include "language/translation.h"

#include <algorithm>
#include <numeric>

namespace hq5n::cli {

using language::Tr;

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kBlanks = " \t";

std::string_view Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// Edits that turn one name into the other: letters left out, added, changed or swapped.
std::size_t Distance(std::string_view a, std::string_view b) {
    // Two rows of the edit table are enough, as each cell needs only its left, upper and
    // upper-left neighbours. Swapped neighbours cost two edits: "prot" is 2 away from "port".
    std::vector<std::size_t> previous(b.size() + 1), current(b.size() + 1);
    std::iota(previous.begin(), previous.end(), 0);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j)
            current[j] = std::min(
                {previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        previous.swap(current);
    }
    return previous[b.size()];
}

} // namespace

std::string NearestName(std::string_view name, const std::vector<std::string>& known) {
    std::string nearest;
    // One more than the largest distance accepted, since the comparison below is strict: 5 letters
    // allow 2 edits, 12 allow 4. On a tie the earlier candidate stays; with none near enough the
    // result is empty.
    std::size_t best = std::max<std::size_t>(2, name.size() / 3) + 1;
    for (const std::string& candidate : known)
        if (const std::size_t distance = Distance(name, candidate); distance < best) {
            best = distance;
            nearest = candidate;
        }
    return nearest;
}

std::variant<std::vector<ConfigEntry>, ConfigProblem>
ReadConfig(const std::string& file, std::string_view text, const std::vector<std::string>& known) {
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark)
        text.remove_prefix(kByteOrderMark.size());
    std::vector<ConfigEntry> entries;
    int number = 0;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        // A last line without a newline has end equal to the size, so end + 1 must be capped:
        // removing more than the view holds is undefined.
        text.remove_prefix(std::min(end + 1, text.size()));
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const auto at = [&](const std::string& what) {
            return ConfigProblem{file + ":" + std::to_string(number) + ": " + what};
        };
        // A '#' inside a word stays: "a=b#c" keeps its value "b#c", while "a=b #c" gives "b".
        for (std::size_t hash = line.find('#'); hash != std::string_view::npos;
             hash = line.find('#', hash + 1))
            if (hash == 0 || kBlanks.find(line[hash - 1]) != std::string_view::npos) {
                line = line.substr(0, hash);
                break;
            }
        line = Trimmed(line);
        if (line.empty())
            continue;
        const std::size_t equals = line.find('=');
        const std::string key(Trimmed(line.substr(0, equals)));
        // Must come before the value is cut out: without an equals sign, equals + 1 wraps to 0 and
        // the whole line would pass as the value.
        if (equals == std::string_view::npos || key.empty())
            return at(Tr("a line is key = value (or # and a comment), not '{1}'", {line}));
        std::string_view value = Trimmed(line.substr(equals + 1));
        // The size check keeps a lone quote from counting as both ends. Blanks inside the quotes
        // survive, as trimming is already done.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        if (std::find(known.begin(), known.end(), key) == known.end()) {
            const std::string nearest = NearestName(key, known);
            return at(nearest.empty() ? Tr("unknown key '{1}'", {key})
                                      : Tr("unknown key '{1}' (did you mean '{2}'?)", {key, nearest}));
        }
        const auto earlier = std::find_if(entries.begin(), entries.end(),
                                          [&](const ConfigEntry& entry) { return entry.key == key; });
        if (earlier != entries.end())
            return at(Tr("'{1}' is given twice (first on line {2})", {key, std::to_string(earlier->line)}));
        // Checked after unquoting, so a pair of quotes with nothing between is refused too.
        if (value.empty())
            return at(Tr("'{1}' has no value", {key}));
        entries.push_back({key, std::string(value), number});
    }
    return entries;
}

} // namespace hq5n::cli
