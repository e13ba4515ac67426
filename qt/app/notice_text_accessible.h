#pragma once

namespace hq5n::qt {

// A screen reader reads a notice's words through the text interface (word by word, line by line),
// which Qt gives no label: from the first call on, the label of every notice gets an accessible
// object of its own that has one, read-only.
void ExposeNoticeText();

} // namespace hq5n::qt
