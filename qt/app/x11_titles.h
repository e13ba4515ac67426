#pragma once

#include <QObject>

namespace hq5n::qt {

// Under a locale that is not UTF-8 (LANG=C), Qt writes a window's legacy WM_NAME as STRING holding
// the title's UTF-8 bytes, which tools that read WM_NAME show as mojibake; _NET_WM_NAME is right.
// This writes WM_NAME again, as UTF8_STRING, for every window shown or retitled on X.
class X11Titles : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace hq5n::qt
