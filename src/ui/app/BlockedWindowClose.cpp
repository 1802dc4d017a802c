/*
 * Watches raw X11 events for a window manager's request to close one of the application's windows.
 * If that window has modal dialogs open, the filter closes them, newest first, then the window,
 * and swallows the event. Every other event, and a request for a window with no such dialog,
 * passes on to Qt. install() must run after the application object exists.
 */
#include "ui/app/BlockedWindowClose.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace nembit {

namespace {

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    // The 0 asks the server to create the atom if it does not exist yet.
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_NONE);
    // The reply is allocated by xcb and belongs to the caller; freeing a null one does nothing.
    std::free(reply);
    return found;
}

// The sheets open over `window`, the last opened first.
QList<QPointer<QDialog>> openSheets(QWidget* window) {
    // Guarded pointers, because closing one sheet can delete another that is still in the list.
    QList<QPointer<QDialog>> sheets;
    for (QDialog* dialog : window->findChildren<QDialog*>())
        if (dialog->isVisible() && dialog->isModal()) sheets.prepend(dialog);
    return sheets;
}

} // namespace

void BlockedWindowClose::install() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        // On another platform no filter is installed at all.
        if (!x11 || !x11->connection()) return;
        xcb_connection_t* connection = x11->connection();
        // Lives as long as the process: the application keeps a pointer to it.
        qApp->installNativeEventFilter(
            new BlockedWindowClose(atom(connection, "WM_PROTOCOLS"), atom(connection, "WM_DELETE_WINDOW")));
    });
}

bool BlockedWindowClose::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit only marks an event sent by another client, as close requests are: 161 becomes
    // 33, a client message.
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
    const auto* client = static_cast<const xcb_client_message_event_t*>(message);
    if (client->format != 32 || client->type != protocols_ || client->data.data32[0] != deleteWindow_) return false;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // internalWinId() reads the id without creating a native window, which winId() would do.
        if (!window->isVisible() || window->internalWinId() != client->window) continue;
        const QList<QPointer<QDialog>> sheets = openSheets(window);
        // Nothing holds the window: Qt closes it as it always does.
        if (sheets.isEmpty()) return false;
        for (const QPointer<QDialog>& sheet : sheets)
            if (sheet) sheet->close();
        // Looked up again, as a sheet may have refused to close or opened another.
        if (openSheets(window).isEmpty()) window->close();
        return true;
    }
    return false;
}

} // namespace nembit
