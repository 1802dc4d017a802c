#include "platform/qt/QtMainExecutor.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <thread>

namespace nembit {

QtMainExecutor::QtMainExecutor() = default;

void QtMainExecutor::post(Task task) {
    auto* app = QCoreApplication::instance();
    if (!app) return; // the event loop is gone: the app is quitting
    QMetaObject::invokeMethod(app, [task = std::move(task)] { task(); }, Qt::QueuedConnection);
}

void QtMainExecutor::install() {
    static QtMainExecutor executor;
    Executor::setMain(&executor);
    Executor::setMainThread(std::this_thread::get_id());
}

} // namespace nembit
