#pragma once

#include <QFont>

namespace hq5n::qt {

// The template's face and size where the face is installed, else a CJK face that Debian ships.
QFont DialogFont();

} // namespace hq5n::qt
