#pragma once

#include "dialog/notices.h"

#include <windows.h>

namespace hq5n::win32 {

// Notices as modal message boxes owned by the dialog, each with its caption, icon and an OK button.
class MessageBoxNotices : public dialog::Notices {
  public:
    // `owner` is the dialog's window handle, read at each notice: the first comes while the dialog
    // is being created.
    explicit MessageBoxNotices(const HWND& owner)
        : m_owner(owner) {}

    void error(const std::string& text) override;
    void information(const std::string& text) override;

  private:
    const HWND& m_owner;
};

} // namespace hq5n::win32
