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

  private:
    QWidget* m_owner;
};

} // namespace hq5n::qt
