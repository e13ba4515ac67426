#pragma once

#include "dialog/notices.h"

class QWidget;

namespace hq5n::qt {

// Notices as modal message boxes owned by the dialog, each with its caption, icon and an OK button.
class MessageBoxNotices : public dialog::Notices {
  public:
    explicit MessageBoxNotices(QWidget* owner)
        : m_owner(owner) {}

    void error(const std::string& text) override;
    void information(const std::string& text) override;
    // From now on notices are not shown: the program is ending.
    void Silence() { m_silent = true; }

  private:
    QWidget* m_owner;
    bool m_silent = false;
};

} // namespace hq5n::qt
