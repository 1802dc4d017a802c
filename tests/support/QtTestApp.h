#pragma once

#include "base/Executor.h"

#include <QApplication>

#include <cstdlib>

namespace nembit::test {

// One QApplication for a Qt test program, offscreen unless a platform was chosen.
inline QApplication& qtTestApp() {
    static int argc = 1;
    static char name[] = "nembit-tests";
    static char* argv[] = {name, nullptr};
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Never destroyed: tearing it down after the test run races Qt's own exit-time clean-up.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Runs what the main queue and Qt have waiting, deferred deletes included.
inline void settleQt(ManualExecutor& main) {
    for (int i = 0; i < 4; ++i) {
        main.drain();
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace nembit::test
