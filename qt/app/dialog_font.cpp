#include "qt/app/dialog_font.h"

#include "dialog/dialog_template.h"
#include "qt/link/utf8_text.h"

#include <QFontDatabase>
#include <QStringList>

#include <algorithm>
#include <iterator>

namespace hq5n::qt {

using namespace hq5n::dialog;

QFont DialogFont() {
    // One face chosen here rather than the list handed to Qt, which would have fontconfig look up
    // every missing face again for each script the window draws.
    const QString faces[] = {Utf8Text(g_MainDialog.fontFace), QStringLiteral("SimSun"),
                             QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")};
    const QStringList installed = QFontDatabase::families();
    const auto face = std::find_if(std::begin(faces), std::end(faces),
                                   [&](const QString& name) { return installed.contains(name); });
    return QFont(face != std::end(faces) ? *face : faces[0], g_MainDialog.fontPoints);
}

} // namespace hq5n::qt
