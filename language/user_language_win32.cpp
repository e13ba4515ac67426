#include "language/user_language.h"

#include "language/translation.h"

#include <windows.h>

#include <cstdint>
#include <span>

namespace hq5n::language {

void UseUsersLanguage() {
    // The catalogues are compiled into the program, so that the .exe alone is the whole reader.
    const bool chinese = PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_CHINESE;
    HRSRC found = FindResourceA(nullptr, chinese ? "CATALOGUE_ZH_CN" : "CATALOGUE_EN", RT_RCDATA);
    HGLOBAL loaded = found ? LoadResource(nullptr, found) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes)
        return;
    const std::span mo(static_cast<const std::uint8_t*>(bytes), SizeofResource(nullptr, found));
    if (std::optional<Catalogue> catalogue = Catalogue::Parse(mo))
        UseCatalogue(std::move(*catalogue));
}

} // namespace hq5n::language
