#pragma once

namespace hq5n::qt {

// Qt names a combo box on Linux by the value it shows (the port's path, "9600BPS"), leaving its
// label to a relation that screen readers do not all follow: from the first call on, each combo
// box is named by its accessible name, its label's text, and shows its value as its value.
void ExposeComboBoxNames();

} // namespace hq5n::qt
