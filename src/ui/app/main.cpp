#include "wiring/NembitComposition.h"
#include "app/Reachability.h"
#include "platform/qt/FreedesktopNotifier.h"
#include "platform/qt/QtBleCentral.h"
#include "platform/qt/QtLocationProvider.h"
#include "platform/qt/QtMainExecutor.h"
#include "platform/qt/QtNetworkMonitor.h"
#include "platform/qt/QtSingleInstance.h"
#include "platform/qt/QtTerminationSignals.h"
#include "ui/app/DesktopIdentity.h"
#include "ui/app/DesktopSession.h"
#include "ui/app/NembitApp.h"
#include "ui/kit/NembitFonts.h"
#include "wiring/ProcessEnd.h"
#include "wiring/ProductionArchive.h"

#include "base/AppPaths.h"
#include "base/Error.h"
#include "base/Log.h"

#include <QApplication>
#include <QMessageBox>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

namespace {

// Why the app cannot start, on the terminal and on screen; the words may hold a path, so plain text. Where
// nobody could answer a window (no screen to show it on), the terminal alone says it.
void tellWhyItCannotStart(const std::string& reason) {
    std::fprintf(stderr, "%s\n", reason.c_str());
    if (!nembit::DesktopSession::canAskTheUser()) return;
    QMessageBox box(QMessageBox::Critical, QStringLiteral("nembit"), QString::fromStdString(reason));
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// Takes the library's folders for this process, or hands the start over to the copy that has them (none comes
// back, with the status to end with). A start during that copy's quit waits longer than a quit takes.
std::unique_ptr<nembit::QtSingleInstance> takeDataFolders(int& endWith) {
    std::string reason = "nembit is already open with this library and did not answer. Quit it, then start nembit "
                         "again.";
    try {
        const nembit::AppPaths& paths = nembit::AppPaths::shared();
        auto instance = std::make_unique<nembit::QtSingleInstance>(std::vector{paths.dataRoot(), paths.configRoot()},
                                                                   nembit::privateTemporaryFolder("instance"));
        switch (instance->start(nembit::NembitApp::kQuitLimit + std::chrono::seconds(20))) {
        case nembit::QtSingleInstance::Start::run: return instance;
        case nembit::QtSingleInstance::Start::handedOver: endWith = 0; return nullptr;
        case nembit::QtSingleInstance::Start::stillBusy: break;
        case nembit::QtSingleInstance::Start::unreachable:
            reason = "nembit is already open with this library, and it cannot be asked to bring its window "
                     "forward. Switch to it, or quit it, then start nembit again.";
            break;
        }
    } catch (const nembit::Error& e) {
        reason = e.what();
    }
    tellWhyItCannotStart(reason);
    endWith = 1;
    return nullptr;
}

} // namespace

int main(int argc, char** argv) {
    // Without a desktop session, one line says so in place of Qt's abort.
    nembit::DesktopSession::beforeQtStarts(argc, argv);
    QApplication qapp(argc, argv);
    nembit::DesktopSession::afterQtStarted();
    QApplication::setApplicationName(QStringLiteral("nembit"));
    nembit::DesktopIdentity::apply();
    // One copy per set of data folders, before anything reads them.
    int endWith = 0;
    const auto instance = takeDataFolders(endWith);
    if (!instance) return endWith;
    nembit::QtMainExecutor::install();
    // The serif's faces are loaded before the first window is laid out.
    if (!nembit::NembitFonts::fontsRegistered())
        nembit::logLine("Nembit", "the application's serif could not be loaded, so the system's serif stands in");
    // Reachability.shared() watches the network through Qt.
    nembit::Reachability::installMonitorFactory([] { return std::make_unique<nembit::QtNetworkMonitor>(); });
    nembit::QtBleCentral::install();
    nembit::QtLocationProvider::install();
    nembit::FreedesktopNotifier::install(nembit::DesktopIdentity::notificationSender());
    try {
        nembit::installProductionServices();
    } catch (const nembit::Error& e) {
        tellWhyItCannotStart(e.what());
        return 1;
    }
    int code = 0;
    std::chrono::steady_clock::time_point quitAt;
    {
        nembit::NembitApp app(nembit::NembitApp::production());
        instance->answer([&app] { return app.bringForwardForLaterStart(); });
        // A logout or Ctrl+C quits like the menu does, storing a running recording first; nobody is there to
        // be asked about what is not saved.
        nembit::QtTerminationSignals quitOnSignal([&app](int) { app.quitWithoutAsking(); });
        code = qapp.exec();
        quitAt = std::chrono::steady_clock::now();
    }
    // The folders stay this process's until it has ended, after the settings' last write.
    instance->holdUntilExit();
    // A quit ends the background work within a second or so: the objects it uses are destroyed after it.
    // What the disk could not take is tried once more, and kept where the next start finds it, while every
    // object it needs is still here.
    nembit::finishProductionServices();
    return nembit::endOnceWorkEnds(code, quitAt + nembit::kWorkAfterQuitBound);
}
