/*
 * Shows notices to the user and holds the caller until the box is closed; exec's nested event loop
 * still delivers timers meanwhile.
 */
#include "app/message_box_notices.h"

#include <QMessageBox>

namespace {

void Show(QWidget* owner, QMessageBox::Icon icon, const char* caption, const QString& text) {
    QMessageBox box(icon, QString::fromUtf8(caption), text, QMessageBox::Ok, owner);
    box.exec();
}

} // namespace

void MessageBoxNotices::error(const QString& text) { Show(m_owner, QMessageBox::Critical, "错误", text); }

void MessageBoxNotices::information(const QString& text) {
    Show(m_owner, QMessageBox::Information, "提示", text);
}
