#pragma once

#include <string>

class QComboBox;
class QLineEdit;

namespace hq5n::qt {

// Data exchange between a control and its model string: `saving` reads the control into the model,
// otherwise the model is shown in the control.
void DDX_Text(QLineEdit* edit, std::string& value, bool saving);

// Out, selects the list item that equals the text or else the first that begins with it, both
// without regard to case; with no such item, a box with an edit field shows the text itself and a
// list-only box keeps its selection. In, an edit field yields its text and a list-only box its
// selected item, or nothing.
void DDX_CBString(QComboBox* combo, std::string& value, bool saving);

} // namespace hq5n::qt
