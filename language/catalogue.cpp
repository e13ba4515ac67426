#include "language/catalogue.h"

namespace hq5n::language {

namespace {

constexpr std::uint32_t kMagic = 0x950412de;

// The file as its 32-bit words, in the byte order of the machine that wrote it.
class Words {
  public:
    explicit Words(std::span<const std::uint8_t> bytes)
        : m_bytes(bytes) {}

    bool Ordered() {
        const std::optional<std::uint32_t> magic = At(0);
        if (magic && *magic != kMagic) {
            m_swapped = true;
            return At(0) == kMagic;
        }
        return magic.has_value();
    }

    std::optional<std::uint32_t> At(std::size_t offset) const {
        if (offset > m_bytes.size() || m_bytes.size() - offset < 4)
            return std::nullopt;
        std::uint32_t word = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const std::size_t byte = m_swapped ? i : 3 - i;
            word = (word << 8) | m_bytes[offset + byte];
        }
        return word;
    }

    // The string a table entry at `entry` points to, up to its first NUL (a plural's other forms
    // follow it; this program has none).
    std::optional<std::string> StringAt(std::size_t entry) const {
        const std::optional<std::uint32_t> length = At(entry);
        const std::optional<std::uint32_t> offset = At(entry + 4);
        if (!length || !offset || *offset > m_bytes.size() || m_bytes.size() - *offset < *length)
            return std::nullopt;
        const auto* start = reinterpret_cast<const char*>(m_bytes.data() + *offset);
        const std::string_view text(start, *length);
        return std::string(text.substr(0, text.find('\0')));
    }

  private:
    std::span<const std::uint8_t> m_bytes;
    bool m_swapped = false;
};

} // namespace

std::optional<Catalogue> Catalogue::Parse(std::span<const std::uint8_t> mo) {
    Words words(mo);
    if (!words.Ordered() || words.At(4) != 0u)
        return std::nullopt;
    const std::optional<std::uint32_t> count = words.At(8);
    const std::optional<std::uint32_t> originals = words.At(12);
    const std::optional<std::uint32_t> translations = words.At(16);
    if (!count || !originals || !translations || *count > mo.size() / 8)
        return std::nullopt;
    Catalogue catalogue;
    for (std::uint32_t i = 0; i < *count; ++i) {
        const std::optional<std::string> text = words.StringAt(*originals + std::size_t{8} * i);
        const std::optional<std::string> translated = words.StringAt(*translations + std::size_t{8} * i);
        if (!text || !translated)
            return std::nullopt;
        // The empty text is the catalogue's header, and an empty translation none.
        if (!text->empty() && !translated->empty())
            catalogue.m_texts.emplace(*text, *translated);
    }
    return catalogue;
}

std::string_view Catalogue::Translate(std::string_view text) const {
    const auto found = m_texts.find(text);
    return found == m_texts.end() ? text : std::string_view(found->second);
}

} // namespace hq5n::language
