#pragma once

#include <QFont>

// The template's face and size where the face is installed, else a CJK face that Debian ships.
QFont DialogFont();
