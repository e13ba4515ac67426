#include "qt/app/message_box_notices.h"

#include "qt/link/utf8_text.h"

#include <QMessageBox>

namespace hq5n::qt {

using namespace hq5n::dialog;

namespace {

void Show(QWidget* owner, QMessageBox::Icon icon, const char* caption, const std::string& text) {
    QMessageBox box(icon, QString::fromUtf8(caption), Utf8Text(text), QMessageBox::Ok, owner);
    box.exec();
}

} // namespace

void MessageBoxNotices::error(const std::string& text) { Show(m_owner, QMessageBox::Critical, "错误", text); }

void MessageBoxNotices::information(const std::string& text) {
    Show(m_owner, QMessageBox::Information, "提示", text);
}

} // namespace hq5n::qt
