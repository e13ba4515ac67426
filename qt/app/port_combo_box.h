#pragma once

#include "qt/link/port_list.h"

#include <QComboBox>

#include <vector>

namespace hq5n::qt {

// Fills a combo box with `items`, sorted when `sorted`, keeping what it shows.
void FillComboBox(QComboBox* combo, std::vector<PortItem> items, bool sorted);

// The port box. Its list is looked up when it drops down, not while the window is built: the
// look-up opens every serial device there is, and an adapter plugged in after start then shows up
// too. The list is as wide as its longest name; the box keeps its own width and shows its whole
// text as a tooltip.
class PortComboBox : public QComboBox {
  public:
    PortComboBox(std::vector<PortItem> templateItems, bool sorted, QWidget* parent);

    void showPopup() override;

  private:
    std::vector<PortItem> m_templateItems;
    bool m_sorted;
};

} // namespace hq5n::qt
