#pragma once

#include <string>

namespace hq5n::dialog {

// Where the link and the window report each step to the operator, in UTF-8. The window shows modal
// message boxes and returns when the operator has dismissed them; tests record the texts in order.
// The captions of the two kinds of notice.
inline constexpr char kErrorCaption[] = "错误";
inline constexpr char kInformationCaption[] = "提示";

class Notices {
  public:
    virtual ~Notices() = default;
    virtual void error(const std::string& text) = 0;
    virtual void information(const std::string& text) = 0;
};

} // namespace hq5n::dialog
