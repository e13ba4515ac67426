/*
 * An event filter that replaces the WM_NAME of a top-level widget over Qt's own xcb connection; it
 * returns false on every path, so the event still reaches the widget.
 */
#include "qt/app/x11_titles.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace hq5n::qt {

namespace {

xcb_atom_t Utf8StringAtom(xcb_connection_t* connection) {
    static const char kName[] = "UTF8_STRING";
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(kName), kName), nullptr);
    // A failed request gives a null reply, which becomes XCB_ATOM_NONE; the reply is ours to free.
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

} // namespace

bool X11Titles::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Show && event->type() != QEvent::WindowTitleChange)
        return false;
    auto* window = qobject_cast<QWidget*>(watched);
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    // winId() below would force a native window into being, so a widget without one is left alone.
    if (!window || !window->isWindow() || !x11 || !window->testAttribute(Qt::WA_WState_Created))
        return false;
    xcb_connection_t* connection = x11->connection();
    if (!connection) // another platform
        return false;
    // Asked of the server once; a failure is kept too, and later titles are then skipped.
    static const xcb_atom_t utf8 = Utf8StringAtom(connection);
    if (utf8 == XCB_ATOM_NONE)
        return false;
    const QByteArray title = window->windowTitle().toUtf8();
    // Format 8 makes the length a count of bytes, not characters: "é" counts 2.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()),
                        XCB_ATOM_WM_NAME, utf8, 8, static_cast<std::uint32_t>(title.size()),
                        title.constData());
    // xcb only queues the request; without this it could wait in the buffer.
    xcb_flush(connection);
    return false;
}

} // namespace hq5n::qt
