#include "language/user_language.h"

#include "language/locale_variables.h"
#include "language/translation.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace hq5n::language {

namespace {

// Where the catalogues are, beside the program's own folder as Debian lays them out: /usr/bin
// beside /usr/share/locale, and a build's programs one folder down from its share/locale.
std::filesystem::path CatalogueFile(std::string_view name) {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    return program.parent_path().parent_path() / "share" / "locale" / name / "LC_MESSAGES" /
           "hq5n-configurator.mo";
}

} // namespace

void UseUsersLanguage() {
    const bool chinese = ChineseWanted([](const char* name) {
        const char* value = std::getenv(name);
        return std::string(value ? value : "");
    });
    std::ifstream file(CatalogueFile(chinese ? "zh_CN" : "en"), std::ios::binary);
    const std::vector<std::uint8_t> mo{std::istreambuf_iterator<char>(file),
                                       std::istreambuf_iterator<char>()};
    if (std::optional<Catalogue> catalogue = Catalogue::Parse(mo))
        UseCatalogue(std::move(*catalogue));
}

} // namespace hq5n::language
