#pragma once

// The notice recorder for the Qt suites, whose texts are QStrings.

#include "support/recorded_notices.h"

#include <QStringList>

using RecordingNotices = NoticeRecorder<QStringList>;

inline QString Error(const char* utf8) { return QStringLiteral("错误:") + QString::fromUtf8(utf8); }
inline QString Info(const char* utf8) { return QStringLiteral("提示:") + QString::fromUtf8(utf8); }
