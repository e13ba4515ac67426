/*
 * Gives the text label of a message box an accessible object with a text interface.
 * ExposeNoticeText installs a factory, which Qt calls when an object's accessible interface is
 * first wanted. The factory answers for the notice label alone, with a NoticeText that reads text
 * and selection straight from the QLabel and keeps no copy. It has to be installed before the
 * label's interface is first asked for, because Qt caches the one it gets.
 */
#include "qt/app/notice_text_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QRect>

namespace hq5n::qt {

namespace {

// What QMessageBox names the label that holds its text.
constexpr char kNoticeLabel[] = "qt_msgbox_label";

class NoticeText : public QAccessibleWidget, public QAccessibleTextInterface {
  public:
    explicit NoticeText(QLabel* label)
        : QAccessibleWidget(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name ? Label()->text() : QAccessibleWidget::text(t);
    }
    // Assistive technology finds the text functions through this cast; other types are left to the
    // base class.
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::TextInterface ? static_cast<QAccessibleTextInterface*>(this)
                                                  : QAccessibleWidget::interface_cast(type);
    }

    // Offsets are half-open: five characters selected from 4 give 4 and 9. Without a selection, or
    // for an index other than 0, both are 0.
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
        const bool selected = selectionIndex == 0 && Label()->hasSelectedText();
        *startOffset = selected ? Label()->selectionStart() : 0;
        *endOffset = selected ? *startOffset + static_cast<int>(Label()->selectedText().size()) : 0;
    }
    int selectionCount() const override { return Label()->hasSelectedText() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int) override { Label()->setSelection(0, 0); }
    void setSelection(int, int startOffset, int endOffset) override {
        // QLabel wants a start and a length, so offsets 4 and 9 become 4 and 5.
        Label()->setSelection(startOffset, endOffset - startOffset);
    }
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override {
        return Label()->text().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(Label()->text().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    // Reports the whole text as a single run without attributes, whatever offset is asked about.
    QString attributes(int, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

  private:
    // The cast holds because the constructor accepts only a QLabel.
    QLabel* Label() const { return static_cast<QLabel*>(widget()); }
};

QAccessibleInterface* NoticeTextFactory(const QString& className, QObject* object) {
    // Null passes the object on to Qt's other factories, so other labels keep their usual
    // interface.
    if (className != QLatin1String("QLabel") || object->objectName() != QLatin1String(kNoticeLabel))
        return nullptr;
    return new NoticeText(static_cast<QLabel*>(object));
}

} // namespace

void ExposeNoticeText() {
    // A static's initialiser runs once, so repeated notices do not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(NoticeTextFactory);
        return true;
    }();
    (void)installed;
}

} // namespace hq5n::qt
