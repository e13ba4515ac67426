#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

namespace hq5n::qt {

// Dialog units as the dialog's platform defines them: a quarter of the font's average Latin
// letter width across, an eighth of its height down, so that a template scales with its font.
class DialogUnits {
  public:
    explicit DialogUnits(const QFont& font);

    QRect ToPixels(int x, int y, int cx, int cy) const;
    QSize ToPixels(int cx, int cy) const;

    int BaseX() const { return m_baseX; }
    int BaseY() const { return m_baseY; }

  private:
    int m_baseX;
    int m_baseY;
};

} // namespace hq5n::qt
