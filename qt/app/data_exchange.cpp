/*
 * Moves strings between widgets and the model, with one flag choosing the direction. Showing a
 * value in a combo box goes through MatchingItem, whose -1 means that no list item fits.
 */
#include "qt/app/data_exchange.h"

#include <QComboBox>
#include <QLineEdit>

namespace hq5n::qt {

void DDX_Text(QLineEdit* edit, std::string& value, bool saving) {
    if (saving)
        value = edit->text().toStdString();
    else
        edit->setText(QString::fromStdString(value));
}

namespace {

int MatchingItem(const QComboBox* combo, const QString& text) {
    // MatchFixedString ignores case. An empty text with no empty item falls through to the prefix
    // rule, which it always meets, so the first item is chosen.
    if (const int exact = combo->findText(text, Qt::MatchFixedString); exact >= 0)
        return exact;
    // An exact match first: with "/dev/ttyUSB1" typed, the prefix rule alone would pick "/dev/ttyUSB10".
    for (int i = 0; i < combo->count(); ++i)
        if (combo->itemText(i).startsWith(text, Qt::CaseInsensitive))
            return i;
    return -1;
}

} // namespace

void DDX_CBString(QComboBox* combo, std::string& value, bool saving) {
    if (saving) {
        if (combo->isEditable())
            value = combo->currentText().toStdString();
        else
            value = combo->currentIndex() >= 0 ? combo->currentText().toStdString() : std::string();
        return;
    }
    const QString text = QString::fromStdString(value);
    if (const int item = MatchingItem(combo, text); item >= 0) {
        combo->setCurrentIndex(item);
    } else if (combo->isEditable()) {
        // Deselecting clears the edit field, so it has to come before setEditText.
        combo->setCurrentIndex(-1);
        combo->setEditText(text);
    }
}

} // namespace hq5n::qt
