/*
 * Overwrites the table entry for g_nQueryKind with a request addressed to g_nStation's low byte,
 * then returns its bytes.
 */
#include "dialog/build_request.h"

#include "dialog/window_state.h"

namespace hq5n::dialog {

using namespace hq5n::protocol;

std::uint8_t* BuildRequest() {
    RequestFrame& frame = g_RequestTable[static_cast<std::size_t>(g_nQueryKind)];
    frame = MakeRequest(g_nQueryKind, static_cast<std::uint8_t>(g_nStation & 0xFF));
    return frame.data();
}

} // namespace hq5n::dialog
