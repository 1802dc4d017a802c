#include "wiring/NembitComposition.h"
#include "platform/qt/QtMainExecutor.h"
#include "platform/qt/QtNetworkMonitor.h"
#include "platform/qt/QtTerminationSignals.h"
#include "ui/app/NembitMacApp.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("nembit"));
    nembit::QtMainExecutor::install();
    nembit::QtNetworkMonitor::install();
    nembit::installProductionServices();
    nembit::NembitMacApp app(nembit::NembitMacApp::production());
    // A logout or Ctrl+C quits like the menu does, storing a running recording first.
    nembit::QtTerminationSignals quitOnSignal([](int) { QCoreApplication::quit(); });
    return qapp.exec();
}
