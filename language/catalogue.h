#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace hq5n::language {

// A message catalogue as msgfmt compiles it (a GNU .mo file): each text as the sources write it,
// beside the same text in the catalogue's language.
class Catalogue {
  public:
    // Nothing where `mo` is not a whole catalogue: a damaged file leaves the texts as written.
    static std::optional<Catalogue> Parse(std::span<const std::uint8_t> mo);

    // `text` in the catalogue's language; `text` itself where the catalogue has none for it.
    std::string_view Translate(std::string_view text) const;

  private:
    std::map<std::string, std::string, std::less<>> m_texts;
};

} // namespace hq5n::language
