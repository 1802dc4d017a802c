#pragma once

#include "base/Executor.h"

#include <QApplication>

#include <cstdlib>
#include <functional>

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

// Lets posted work, Qt's events and deferred deletions run out, a few rounds
// deep; `drainMain` runs the test's own main queue each round.
inline void settleQt(const std::function<void()>& drainMain = {}) {
    for (int i = 0; i < 4; ++i) {
        if (drainMain) drainMain();
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

inline void settleQt(ManualExecutor& main) {
    settleQt([&main] { main.drain(); });
}

} // namespace nembit::test
