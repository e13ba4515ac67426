#include "qt/app/dialog_units.h"

#include <QFontMetrics>

namespace hq5n::qt {

namespace {

// a × b / c rounded to the nearest integer, as the platform's MulDiv.
int MulDiv(int a, int b, int c) { return (a * b + c / 2) / c; }

} // namespace

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int letters =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    m_baseX = (letters / 26 + 1) / 2;
    m_baseY = metrics.height();
}

QRect DialogUnits::ToPixels(int x, int y, int cx, int cy) const {
    return {MulDiv(x, m_baseX, 4), MulDiv(y, m_baseY, 8), MulDiv(cx, m_baseX, 4), MulDiv(cy, m_baseY, 8)};
}

QSize DialogUnits::ToPixels(int cx, int cy) const { return {MulDiv(cx, m_baseX, 4), MulDiv(cy, m_baseY, 8)}; }

} // namespace hq5n::qt
