/*
 * Fills combo boxes and rebuilds the port list at each drop-down. The constructor lists the
 * template items only. showPopup then merges in the ports present, refills through FillComboBox
 * and widens the list before QComboBox shows it.
 */
#include "qt/app/port_combo_box.h"

#include <QAbstractItemView>

#include <algorithm>

namespace hq5n::qt {

void FillComboBox(QComboBox* combo, std::vector<PortItem> items, bool sorted) {
    if (sorted)
        std::stable_sort(items.begin(), items.end(), [](const PortItem& a, const PortItem& b) {
            return a.text.compare(b.text, Qt::CaseInsensitive) < 0;
        });
    const int selected = combo->currentIndex();
    const QString shown = selected >= 0 ? combo->itemText(selected) : combo->currentText();
    combo->clear();
    for (const PortItem& item : items) {
        combo->addItem(item.text);
        if (!item.toolTip.isEmpty())
            combo->setItemData(combo->count() - 1, item.toolTip, Qt::ToolTipRole);
    }
    const int again = selected >= 0 ? combo->findText(shown, Qt::MatchExactly) : -1;
    // Adding the first item to an empty box selects it, so the index is set even when it is -1.
    combo->setCurrentIndex(again);
    // If COM3 was selected and is no longer listed, an editable box still shows it as plain text.
    if (again < 0 && combo->isEditable())
        combo->setEditText(shown);
}

PortComboBox::PortComboBox(std::vector<PortItem> templateItems, bool sorted, QWidget* parent)
    : QComboBox(parent)
    , m_templateItems(std::move(templateItems))
    , m_sorted(sorted) {
    FillComboBox(this, m_templateItems, m_sorted);
    connect(this, &QComboBox::currentTextChanged, this, [this](const QString& text) { setToolTip(text); });
}

void PortComboBox::showPopup() {
    // Starts from the template, not the last list, so an unplugged adapter's entry disappears at
    // the next drop-down.
    std::vector<PortItem> items = m_templateItems;
    for (PortItem& present : PresentSerialPorts()) {
        const auto listed = std::find_if(items.begin(), items.end(),
                                         [&](const PortItem& item) { return item.text == present.text; });
        if (listed == items.end())
            items.push_back(std::move(present));
        else if (listed->toolTip.isEmpty())
            listed->toolTip = present.toolTip; // COM1 that is really there says what it is
    }
    FillComboBox(this, std::move(items), m_sorted);
    // A longest name of 200 pixels and a frame of 1 give 202, unless the box is wider.
    view()->setMinimumWidth(std::max(width(), view()->sizeHintForColumn(0) + 2 * view()->frameWidth()));
    QComboBox::showPopup();
}

} // namespace hq5n::qt
