#pragma once

#include "dialog/notices.h"

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// Keeps every notice in order, as "错误:text" or "提示:text" after the caption of its message box,
// in a list of std::string or, for the Qt suites, of QString.
template <typename Texts> class NoticeRecorder : public hq5n::dialog::Notices {
  public:
    void error(const std::string& text) override { Append("错误:" + text); }
    void information(const std::string& text) override { Append("提示:" + text); }

    Texts Take() { return std::exchange(texts, {}); }

    Texts texts;

  private:
    void Append(const std::string& text) {
        if constexpr (std::is_same_v<typename Texts::value_type, std::string>)
            texts.push_back(text);
        else
            texts.push_back(Texts::value_type::fromStdString(text));
    }
};

using RecordedNotices = NoticeRecorder<std::vector<std::string>>;

inline std::string Error(const std::string& text) { return "错误:" + text; }
inline std::string Info(const std::string& text) { return "提示:" + text; }
