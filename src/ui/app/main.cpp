#include "wiring/NembitComposition.h"
#include "app/Reachability.h"
#include "platform/qt/FreedesktopNotifier.h"
#include "platform/qt/QtBleCentral.h"
#include "platform/qt/QtLocationProvider.h"
#include "platform/qt/QtMainExecutor.h"
#include "platform/qt/QtNetworkMonitor.h"
#include "platform/qt/QtTerminationSignals.h"
#include "ui/app/DesktopSession.h"
#include "ui/app/NembitApp.h"
#include "ui/kit/NembitFonts.h"

#include "base/Error.h"
#include "base/Log.h"
#include "base/UserDefaults.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

int main(int argc, char** argv) {
    // Without a desktop session, one line says so in place of Qt's abort.
    nembit::DesktopSession::beforeQtStarts(argc, argv);
    QApplication qapp(argc, argv);
    nembit::DesktopSession::afterQtStarted();
    QApplication::setApplicationName(QStringLiteral("nembit"));
    nembit::QtMainExecutor::install();
    // The serif's faces are loaded before the first window is laid out.
    if (!nembit::NembitFonts::fontsRegistered())
        nembit::logLine("Nembit", "the application's serif could not be loaded, so the system's serif stands in");
    // Reachability.shared() watches the network through Qt.
    nembit::Reachability::installMonitorFactory([] { return std::make_unique<nembit::QtNetworkMonitor>(); });
    nembit::QtBleCentral::install();
    nembit::QtLocationProvider::install();
    nembit::FreedesktopNotifier::install();
    try {
        nembit::installProductionServices();
    } catch (const nembit::Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        QMessageBox::critical(nullptr, QStringLiteral("Nembit"), QString::fromUtf8(e.what()));
        return 1;
    }
    int code = 0;
    {
        nembit::NembitApp app(nembit::NembitApp::production());
        // A logout or Ctrl+C quits like the menu does, storing a running recording first.
        nembit::QtTerminationSignals quitOnSignal([](int) { QCoreApplication::quit(); });
        code = qapp.exec();
    }
    // Settings are written in the background; the last of them reach the disk before the process ends.
    if (!nembit::UserDefaults::standard().flush())
        nembit::logLine("Nembit", "the settings were still being written at quit, so the last change may be lost");
    return code;
}
