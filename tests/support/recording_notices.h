#pragma once

#include "link/notices.h"
#include "link/utf8_text.h"

#include <QStringList>

// Keeps every notice in order, as "错误:text" or "提示:text" after the caption of its message box.
class RecordingNotices : public Notices {
  public:
    void error(const QString& text) override { texts << QStringLiteral("错误:") + text; }
    void information(const QString& text) override { texts << QStringLiteral("提示:") + text; }

    QStringList Take() { return std::exchange(texts, {}); }

    QStringList texts;
};

inline QString Error(const char* utf8) { return QStringLiteral("错误:") + QString::fromUtf8(utf8); }
inline QString Info(const char* utf8) { return QStringLiteral("提示:") + QString::fromUtf8(utf8); }
