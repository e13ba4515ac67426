#pragma once

#include <QIcon>

namespace hq5n::qt {

// The program's icon at every size it was rendered at.
QIcon AppIcon();

} // namespace hq5n::qt
