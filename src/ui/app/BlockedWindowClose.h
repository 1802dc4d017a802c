#pragma once

#include <QAbstractNativeEventFilter>

namespace nembit {

// Closing a window from its title bar while one of its sheets is open: Qt turns
// the window system's request away while a sheet holds the window, so the close
// would do nothing. Taken here instead: the sheets close, then the window does.
// A sheet that will not close keeps the window open. X11 only; elsewhere Qt's own
// handling stands.
class BlockedWindowClose : public QAbstractNativeEventFilter {
public:
    // Once per process, on the application object.
    static void install();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    BlockedWindowClose(unsigned protocols, unsigned deleteWindow) : protocols_(protocols), deleteWindow_(deleteWindow) {}
    unsigned protocols_;
    unsigned deleteWindow_;
};

} // namespace nembit
