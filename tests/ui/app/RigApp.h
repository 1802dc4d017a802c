#pragma once

#include "../main/TestLibraryServices.h"
#include "library/ClientFolderStore.h"
#include "library/RecordingStore.h"
#include "support/CaptureCoordinatorRig.h"
#include "support/QtTestApp.h"
#include "support/TestEnvironment.h"
#include "ui/app/NembitApp.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QMainWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

namespace nembit::test {

// The app over a capture rig: its library screens, its recording commands and the
// export sheet over the rig's store, a manual main queue that settling drains.
struct RigApp {
    QApplication& qt = qtTestApp();
    ManualMain main;
    CaptureCoordinatorRig rig{main.executor()};
    ClientFolderStore folders{rig.dir.path() / "client_folders_v1.json", rig.clock};
    // The saves not through yet that the window and the quit hear of; none: not said.
    SaveProblems* unsaved = nullptr;
    std::unique_ptr<NembitApp> app;

    void start() {
        NembitApp::Services services;
        services.coordinator = &rig.coordinator();
        services.consentReminder = [this] { return rig.settings.consentReminder(); };
        services.launchTask.recordingStore = [this]() -> RecordingStore& { return *rig.store; };
        services.launchTask.settings = [this]() -> AppSettings& { return rig.settings; };
        services.account = [this]() -> AccountManager& { return rig.account; };
        services.effectiveEngine = [](TranscriptionEngineMode chosen) { return chosen; };
        services.library = [this] {
            LibraryServices library = libraryServices(rig, folders, rig.archive);
            library.unsaved = unsaved;
            return library;
        };
        testing::internal::CaptureStdout();
        app = std::make_unique<NembitApp>(std::move(services));
        testing::internal::GetCapturedStdout();
        settle();
    }
    void settle() { settleQt(main.executor()); }
    QMainWindow* window() const { return app->mainWindows().front(); }
    // The window on screen and in front, so the keyboard goes to it.
    // A focus change the window system still had under way can take the front back
    // after the window came up, so it is asked for again until the window keeps it.
    bool activate(QWidget* window) {
        QDeadlineTimer bound(std::chrono::seconds(10));
        do {
            window->show();
            window->activateWindow();
            const bool active = QTest::qWaitForWindowActive(window);
            settle();
            if (active && QApplication::activeWindow() == window->window()) return true;
        } while (!bound.hasExpired());
        return false;
    }
    // A recording of a second's tone, made `hoursAgo`.
    AudioRecordingSession add(const std::string& title, double hoursAgo) {
        AudioRecordingSession r;
        r.id = Uuid::random();
        r.title = title;
        r.createdAt = rig.clock.now().adding(-hoursAgo * 3600);
        r.duration = 1;
        r.sourceDeviceName = "Built-in Microphone";
        r.localAudioURL = rig.writeCapture(r.id.toString() + ".wav", 1);
        EXPECT_TRUE(rig.store->add(r));
        return r;
    }
};

} // namespace nembit::test
