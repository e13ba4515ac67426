#pragma once

#include "link/notices.h"

class QWidget;

// Notices as modal message boxes owned by the dialog, each with its caption, icon and an OK button.
class MessageBoxNotices : public Notices {
  public:
    explicit MessageBoxNotices(QWidget* owner)
        : m_owner(owner) {}

    void error(const QString& text) override;
    void information(const QString& text) override;

  private:
    QWidget* m_owner;
};
