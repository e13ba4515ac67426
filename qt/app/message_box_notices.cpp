#include "qt/app/message_box_notices.h"

#include "qt/app/notice_text_accessible.h"
#include "qt/link/utf8_text.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QShortcut>

namespace hq5n::qt {

using namespace hq5n::dialog;

namespace {

void Show(QWidget* owner, QMessageBox::Icon icon, const char* caption, const std::string& text) {
    ExposeNoticeText();
    QMessageBox box(icon, QString::fromUtf8(caption), Utf8Text(text), QMessageBox::Ok, owner);
    // A notice may carry a command to run (the permission advice does): it can be selected, and
    // Ctrl+C copies the selection or, as on Windows, the whole text.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    const QShortcut copy(QKeySequence::Copy, &box, [&box] {
        const auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        QGuiApplication::clipboard()->setText(label && label->hasSelectedText() ? label->selectedText()
                                                                                : box.text());
    });
    box.exec();
}

} // namespace

void MessageBoxNotices::error(const std::string& text) {
    if (!m_silent)
        Show(m_owner, QMessageBox::Critical, kErrorCaption, text);
}

void MessageBoxNotices::information(const std::string& text) {
    if (!m_silent)
        Show(m_owner, QMessageBox::Information, kInformationCaption, text);
}

} // namespace hq5n::qt
