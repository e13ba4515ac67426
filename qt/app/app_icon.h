#pragma once

#include <QIcon>

namespace hq5n::qt {

// IDR_MAINFRAME, the program's 32 × 32, 16-colour icon.
QIcon AppIcon();

} // namespace hq5n::qt
