#include "platform/qt/QtMainExecutor.h"

#include "base/QuitStop.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <thread>

namespace nembit {

QtMainExecutor::QtMainExecutor() = default;

void QtMainExecutor::post(Task task) {
    auto* app = QCoreApplication::instance();
    // The event loop has ended or is gone: the app is quitting, and what waits on this task has been told.
    if (!app || mainLoopStopped().stop_requested()) return;
    QMetaObject::invokeMethod(app, [task = std::move(task)] { task(); }, Qt::QueuedConnection);
}

void QtMainExecutor::install() {
    static QtMainExecutor executor;
    Executor::setMain(&executor);
    Executor::setMainThread(std::this_thread::get_id());
    // The loop runs nothing after this, so every wait for it ends now.
    if (auto* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { stopMainLoop(); });
}

} // namespace nembit
