/*
 * Installs the Qt main executor, writes the build line to standard output and shows one main
 * window, all in the constructor; the object owns that window.
 */
#include "ui/app/NembitMacApp.h"

#include "app/NembitVersion.h"
#include "platform/qt/QtMainExecutor.h"

#include <QMainWindow>

#include <cstdio>

namespace nembit {

NembitMacApp::NembitMacApp() {
    QtMainExecutor::install();
    const std::string line = NembitVersion::buildLine() + "\n";
    std::fputs(line.c_str(), stdout);
    // Piped output is buffered, so without this the line could wait.
    std::fflush(stdout);
    mainWindow_ = std::make_unique<QMainWindow>();
    mainWindow_->setObjectName("main");
    mainWindow_->setWindowTitle("nembit");
    mainWindow_->setMinimumSize(880, 580);
    mainWindow_->show();
}

NembitMacApp::~NembitMacApp() = default;

QMainWindow* NembitMacApp::mainWindow() const { return mainWindow_.get(); }

} // namespace nembit
