#pragma once

#include "dialog/notices.h"
#include "qt/link/utf8_text.h"

#include <QStringList>

// Keeps every notice in order, as "错误:text" or "提示:text" after the caption of its message box.
class RecordingNotices : public Notices {
  public:
    void error(const std::string& text) override { texts << QStringLiteral("错误:") + Utf8Text(text); }
    void information(const std::string& text) override { texts << QStringLiteral("提示:") + Utf8Text(text); }

    QStringList Take() { return std::exchange(texts, {}); }

    QStringList texts;
};

inline QString Error(const char* utf8) { return QStringLiteral("错误:") + QString::fromUtf8(utf8); }
inline QString Info(const char* utf8) { return QStringLiteral("提示:") + QString::fromUtf8(utf8); }
