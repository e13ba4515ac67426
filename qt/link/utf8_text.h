#pragma once

#include <QString>

#include <string_view>

namespace hq5n::qt {

// The protocol's and the window's texts are UTF-8; Qt wants them as QString.
inline QString Utf8Text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace hq5n::qt
