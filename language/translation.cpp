/*
 * Keeps one catalogue for the whole program; until it is set, texts come back unchanged.
 */
#include "language/translation.h"

#include <optional>

namespace hq5n::language {

namespace {

std::optional<Catalogue>& Chosen() {
    static std::optional<Catalogue> catalogue;
    return catalogue;
}

} // namespace

void UseCatalogue(Catalogue catalogue) { Chosen() = std::move(catalogue); }

std::string Tr(std::string_view text) { return std::string(Chosen() ? Chosen()->Translate(text) : text); }

std::string Tr(std::string_view format, std::initializer_list<std::string_view> parts) {
    // Looked up before filling, because the catalogue's key still has {1} in it.
    return protocol::Fill(Tr(format), parts);
}

} // namespace hq5n::language
