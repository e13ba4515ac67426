#pragma once

#include "dialog/notices.h"

#include <string>
#include <utility>
#include <vector>

// Keeps every notice in order, as "错误:text" or "提示:text" after the caption of its message box.
struct RecordedNotices : Notices {
    void error(const std::string& text) override { texts.push_back("错误:" + text); }
    void information(const std::string& text) override { texts.push_back("提示:" + text); }

    std::vector<std::string> Take() { return std::exchange(texts, {}); }

    std::vector<std::string> texts;
};

inline std::string Error(const std::string& text) { return "错误:" + text; }
inline std::string Info(const std::string& text) { return "提示:" + text; }
