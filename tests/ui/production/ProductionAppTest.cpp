// The app as its entry point builds it, over a private home and the test
// services: every settings tab, window, screen and recording sheet is the real
// one, never the stand-in a build without it would show.
#include "../capture/CaptureScreenshot.h"
#include "account/ReminderFollower.h"
#include "base/AppPaths.h"
#include "base/Executor.h"
#include "library/AudioRecordingSession.h"
#include "library/RecordingStore.h"
#include "platform/qt/QtMainExecutor.h"
#include "support/AudioFixtures.h"
#include "support/QtTestApp.h"
#include "support/TempDir.h"
#include "ui/app/NembitApp.h"
#include "ui/main/ScreenParts.h"
#include "ui/kit/NembitButton.h"
#include "ui/main/MainView.h"
#include "ui/main/ReminderFollowNotice.h"
#include "ui/main/TodosView.h"
#include "ui/recording/RecordingDetailView.h"
#include "ui/settings/AccountSettingsView.h"
#include "ui/settings/PocketSettingsSections.h"
#include "ui/settings/SettingsView.h"
#include "ui/sync/SyncSettingsSection.h"
#include "wiring/NembitComposition.h"
#include "wiring/SimulatedPocketCard.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QTest>

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>

#include <sys/resource.h>

namespace nembit {
namespace {

// What a build without a piece shows in its place.
QStringList standIns(const QWidget* root) {
    QStringList found;
    if (!root) return found;
    for (const QLabel* label : root->findChildren<QLabel*>())
        if (label->text().contains(QStringLiteral("not available in this build"))) found << label->text();
    return found;
}

void settle() {
    // processEvents() does not carry out deleteLater(), so deferred deletes are sent by hand, for
    // all objects. Four rounds are run because handling one event can post another.
    for (int i = 0; i < 4; ++i) {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST(ProductionAppTest, EveryTabWindowScreenAndSheetIsTheRealOne) {
    // A home of its own, before anything reads a path or a setting.
    test::TempDir home;
    // The last argument of setenv makes it replace a value the session already has; otherwise the
    // app would work in the real library of whoever runs the test.
    for (const auto& [variable, folder] : {std::pair{"XDG_DATA_HOME", "data"}, std::pair{"XDG_CONFIG_HOME", "config"},
                                          std::pair{"XDG_CACHE_HOME", "cache"}, std::pair{"XDG_STATE_HOME", "state"}})
        setenv(variable, (home.path() / folder).c_str(), 1);
    // Nothing leaves this computer: every request the app might make goes to a closed port on 127.0.0.1.
    for (const char* proxy : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "ALL_PROXY", "all_proxy"})
        setenv(proxy, "http://127.0.0.1:9", 1);
    // Hosts listed here would skip the proxy set above, so both spellings are cleared.
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
    // The card is the simulator on 127.0.0.1, as there is no Bluetooth here.
    setenv(SimulatedPocketCard::switchVariable, "1", 1);

    // Order matters from here: the environment is set, then the QApplication exists, then the main
    // executor and the services are installed, and the app comes last because Qt allows no widget
    // before its QApplication.
    test::qtTestApp();
    QtMainExecutor::install();
    installProductionServices();
    auto app = std::make_unique<NembitApp>(NembitApp::production());
    settle();

    // The app's pool gives way to the main thread, which paints and takes keys.
    auto poolNice = std::make_shared<std::promise<int>>();
    // The task shares ownership of the promise, so it can still set its value after a timed-out
    // wait has ended the test.
    auto poolNiceFuture = poolNice->get_future();
    // On Linux getpriority() with 0 reads the nice value of the calling thread, so it has to be
    // called inside the pool's task.
    Executor::background().post([poolNice] { poolNice->set_value(::getpriority(PRIO_PROCESS, 0)); });
    ASSERT_EQ(poolNiceFuture.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    // The pool runs ten steps nicer, up to Linux's limit of 19: with the main thread at 0 the pool
    // is at 10, with 15 it is at 19.
    EXPECT_EQ(poolNiceFuture.get(), std::min(::getpriority(PRIO_PROCESS, 0) + 10, 19));

    // A recording with its audio, for its screen and sheets.
    RecordingStore& store = RecordingStore::shared();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store.isLoading(); }, 20000));
    AudioRecordingSession recording;
    recording.id = Uuid::random();
    recording.title = "Planning";
    recording.duration = 1;
    recording.summary = "We planned.";
    recording.transcriptText = "Ann: Let us plan.";
    recording.localAudioURL = AppPaths::shared().recordings() / "planning.wav";
    // This id later names the reminder's file, and the text must turn up in it as the SUMMARY
    // line.
    recording.actionItems = std::vector{ActionItem{Uuid::random(), "Send the slides", std::string("Ann"),
                                                   std::string("Friday"), false}};
    // 16000 samples at 16000 a second last one second, the duration given above. The file is
    // written before the store learns of the recording.
    test::writeWav(recording.localAudioURL, test::sineSamples(16000, 16000, 1, 0.3), 16000, 1);
    ASSERT_TRUE(store.add(recording));
    settle();

    ASSERT_EQ(app->mainWindows().size(), 1);
    auto* view = qobject_cast<MainView*>(app->mainWindows().front()->centralWidget());
    ASSERT_NE(view, nullptr);
    // The recording comes last so that its screen is still the current one when the sheets are
    // opened below.
    for (const NavigationItem& item : {NavigationItem::home(), NavigationItem::todos(), NavigationItem::askNembit(),
                                       NavigationItem::devices(), NavigationItem::recording(recording.id)}) {
        view->setSelection(item);
        settle();
        ASSERT_NE(view->currentScreen(), nullptr) << int(item.kind);
        EXPECT_EQ(standIns(view->currentScreen()), QStringList()) << int(item.kind);
    }

    auto* screen = qobject_cast<RecordingDetailView*>(view->currentScreen());
    ASSERT_NE(screen, nullptr) << "a recording opens its own screen";
    using Sheet = RecordingDetailView::DetailSheet;
    for (const Sheet sheet : {Sheet::chat, Sheet::share, Sheet::email, Sheet::templates, Sheet::kickoff, Sheet::date,
                              Sheet::speakers}) {
        screen->openSheet(sheet);
        settle();
        QDialog* dialog = screen->sheetDialog();
        ASSERT_NE(dialog, nullptr) << RecordingDetailView::rawValue(sheet).toStdString();
        EXPECT_EQ(standIns(dialog), QStringList()) << RecordingDetailView::rawValue(sheet).toStdString();
        // Closed and settled before the next turn, so that sheetDialog() cannot return the
        // previous sheet.
        screen->closeSheet();
        settle();
    }

    app->openSettings();
    settle();
    QWidget* settingsWindow = app->window(QStringLiteral("settings"));
    ASSERT_NE(settingsWindow, nullptr);
    auto* settings = settingsWindow->findChild<SettingsView*>();
    ASSERT_NE(settings, nullptr);
    // The list comes from SettingsView itself, so a tab added there is checked here too.
    for (const SettingsView::Tab tab : SettingsView::tabs()) {
        settings->selectTab(tab);
        settle();
        EXPECT_EQ(standIns(settings), QStringList()) << int(tab);
        test::saveScreenshot(*settingsWindow, QStringLiteral("app-settings-tab-%1").arg(int(tab)));
    }
    EXPECT_NE(settings->findChild<AccountSettingsView*>(), nullptr);
    EXPECT_NE(settings->findChild<SyncSettingsSection*>(), nullptr) << "the account tab holds the real sync section";
    EXPECT_NE(settings->findChild<PocketSettingsSections*>(), nullptr) << "the connections tab holds the card's sections";

    for (const QString& id : {QStringLiteral("dictation"), QStringLiteral("findmy")}) {
        app->openWindow(id);
        settle();
        ASSERT_NE(app->window(id), nullptr) << id.toStdString();
        EXPECT_EQ(standIns(app->window(id)), QStringList()) << id.toStdString();
    }

    // The to-do sent from the To-dos screen has a reminder, which follows the tick made there.
    view->setSelection(NavigationItem::todos());
    settle();
    ASSERT_NE(view->reminderProblem(), nullptr) << "the window says when reminders cannot follow";
    TodosView* todos = view->todos();
    ASSERT_NE(todos, nullptr);
    todos->remindersButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return todos->toast().has_value(); }, 20000));
    EXPECT_EQ(todos->toast()->kind, Toast::Kind::success) << todos->toast()->message;
    const auto reminder = AppPaths::shared().dataRoot() / "Calendars" / "reminders" /
                          (recording.actionItems->front().id.toString() + ".ics");
    // Reads the file anew at each call, so the same lambda shows it before and after the tick. A
    // file that cannot be opened gives an empty string, and the searches below then fail.
    const auto written = [&] {
        std::ifstream in(reminder);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    ASSERT_NE(written().find("SUMMARY:Send the slides"), std::string::npos) << reminder;
    // Without this the COMPLETED found later would not prove that the tick changed anything.
    ASSERT_NE(written().find("STATUS:NEEDS-ACTION"), std::string::npos);
    todos->setFilter(TodoList::Status::all);
    settle();
    todos->rowWidgets()[0]->findChild<IconButton*>("todoCheckbox")->click();
    // The file may be rewritten only after the click has returned, so the test waits until the
    // follower is idle before reading it again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ReminderFollower::shared().busy(); }, 20000));
    EXPECT_NE(written().find("STATUS:COMPLETED"), std::string::npos) << written();
    EXPECT_FALSE(view->reminderProblem()->isVisible());

    // The app goes while its home folder still exists, since locals declared earlier are destroyed
    // later; settle() then runs the deletes it left behind.
    app.reset();
    settle();
}

} // namespace
} // namespace nembit
