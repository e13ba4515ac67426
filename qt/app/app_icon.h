#pragma once

#include <QIcon>

// IDR_MAINFRAME, the program's 32 × 32, 16-colour icon.
QIcon AppIcon();
