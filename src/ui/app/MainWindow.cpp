#include "ui/app/MainWindow.h"

#include "sync/account/SyncAccount.h"
#include "ui/ai/AIConsentPresenter.h"
#include "ui/pocket/PocketCardOfferPresenter.h"
#include "ui/app/RecordCommands.h"
#include "ui/app/NembitApp.h"
#include "ui/capture/ConsentSheet.h"
#include "ui/main/LibraryLoadingLine.h"
#include "ui/capture/CaptureView.h"
#include "ui/kit/NembitFocusRing.h"
#include "ui/kit/NembitSearchField.h"
#include "ui/kit/OpenDrafts.h"
#include "ui/main/HomeFeedView.h"
#include "ui/main/MainView.h"
#include "ui/recording/RecordingExportSheet.h"
#include "base/Clock.h"
#include "base/UserDefaults.h"
#include "outputs/RecordingDelivery.h"

#include <QApplication>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace nembit {

namespace {

constexpr std::string_view kPlaceKey = "mainWindow.place";

} // namespace

MainWindow::MainWindow(NembitApp& app) : app_(app) {
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("nembit"));
    setAttribute(Qt::WA_DeleteOnClose);
    MainView* mainView = nullptr;
    if (app_.services().library) {
        LibraryServices library = app_.services().library();
        library.openWindow = [this](const QString& id) { app_.openWindow(id); };
        library.openSettings = [this] { app_.openSettings(); };
        if (library.coordinator && library.folders && library.settings && app_.services().effectiveEngine)
            library.makeRecordScreen = LibraryServices::recordScreen(*library.coordinator, *library.folders,
                                                                        *library.settings, app_.services().effectiveEngine,
                                                                        library.pocket, library.queue);
        mainView = new MainView(std::move(library), NavigationItem::home(), this);
    } else {
        mainView = new MainView(this);
    }
    setCentralWidget(mainView);
    // A key typed as the window opens searches the library, as it is read if need be.
    if (HomeFeedView* feed = mainView->feed()) NembitFocusRing::focusQuietly(feed->searchField()->field());
    if (app_.services().launchTask.recordingStore)
        mainView->setToolbarNote(new LibraryLoadingLine(app_.services().launchTask.recordingStore(), mainView));
    if (CaptureCoordinator* coordinator = app_.services().coordinator) new ConsentSheetPresenter(*coordinator, this);
    if (app_.services().aiConsent) new AIConsentPresenter(app_.services().aiConsent(), this);
    if (app_.services().pocketLink) new PocketCardOfferPresenter(app_.services().pocketLink(), this);
    setMinimumSize(minimumWidth, minimumHeight);
    resize(minimumWidth, minimumHeight);
    if (QScreen* screen = QApplication::primaryScreen()) {
        // A first window opens wide enough for the sidebar beside the feed,
        // where the screen has room for it.
        const QRect free = screen->availableGeometry();
        resize(std::max(minimumWidth, std::min(openingWidth, free.width())),
               std::max(minimumHeight, std::min(openingHeight, free.height())));
        move(free.center() - rect().center());
    }
    if (UserDefaults* place = app_.services().windowPlace)
        // Qt moves a place that is off every screen now back onto one.
        if (const auto kept = place->data(kPlaceKey))
            restoreGeometry(QByteArray::fromStdString(*kept));
    // Quitting closes no window, so the place is kept then too.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { keepPlace(); });

    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    QAction* newWindow = file->addAction(QStringLiteral("New window"), &app_, [this] { app_.openMainWindow(); });
    newWindow->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    file->addSeparator();
    app_.commands()->addTo(file);
    file->addSeparator();
    if (app_.services().launchTask.recordingStore && app_.services().launchTask.settings) {
        QAction* exportAction = file->addAction(QStringLiteral("Export or send a recording…"), this,
                                                [this] { openExportSheet(); });
        exportAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    }
    QAction* settings = file->addAction(QStringLiteral("Settings…"), &app_, [this] { app_.openSettings(); });
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    QAction* quit = file->addAction(QStringLiteral("Quit"), qApp, &QCoreApplication::quit);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    // Only while this window is open: closing every main window stops the passes.
    connect(&app_, &NembitApp::becameActive, this, [this] {
        if (app_.services().syncAccount) app_.services().syncAccount().syncOnActivation();
    });
}

void MainWindow::openExportSheet() {
    const NembitApp::Services& services = app_.services();
    std::unique_ptr<RecordingDelivery> delivery;
    if (services.teams && services.webhook)
        delivery = std::make_unique<RecordingDelivery>(RecordingDelivery::Dependencies{
            services.launchTask.recordingStore(), services.launchTask.settings(), Clock::system(), services.teams,
            services.webhook, nullptr, nullptr, nullptr, {}});
    // Opened on a recording's page, or with its row chosen in the feed, the sheet acts on that recording.
    const auto* view = qobject_cast<MainView*>(centralWidget());
    auto* sheet = new RecordingExportSheet(services.launchTask.recordingStore(), std::move(delivery), {}, this,
                                           view ? view->recordingInView() : std::nullopt);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->show();
}

void MainWindow::keepPlace() {
    if (UserDefaults* place = app_.services().windowPlace) place->setData(kPlaceKey, saveGeometry().toStdString());
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The window's screens go with it: what they hold unsaved is saved first.
    OpenDrafts::saveAll(this);
    keepPlace();
    QMainWindow::closeEvent(event);
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (launched_) return;
    launched_ = true;
    // Runs once the content is on screen, each time a main window opens anew.
    QTimer::singleShot(0, this, [this] {
        if (app_.services().launchTask.syncAccount) app_.services().launchTask();
    });
}

} // namespace nembit
