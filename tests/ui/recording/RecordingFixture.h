#pragma once

// A recording screen over a real store in a temporary library, and a
// recording with speakers, word times, to-dos and a real audio file.
#include "../main/TestLibraryServices.h"
#include "library/ClientFolderStore.h"
#include "library/RecordingStore.h"
#include "library/SpeakerSegment.h"
#include "outputs/CloudflareR2Uploader.h"
#include "support/CaptureCoordinatorRig.h"
#include "support/QtTestApp.h"
#include "support/TestEnvironment.h"
#include "ui/recording/RecordingDetailView.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace nembit::test {

// The archive is never reached by these tests.
class UnusedArchive final : public CloudflareR2Uploader {
public:
    void upload(Request, Completion) override {}
    void deleteFromService(Uuid, std::string, std::string, DeleteCompletion) override {}
};

class RecordingScreenFixture : public ::testing::Test {
protected:
    RecordingScreenFixture() { qtTestApp(); }
    void TearDown() override {
        screen.reset();
        settle();
    }

    void settle() { settleQt([this] { main.drain(); }); }

    static ActionItem todo(std::string task, std::optional<std::string> assignee, std::optional<std::string> due,
                           bool done) {
        ActionItem item;
        item.id = Uuid::random();
        item.task = std::move(task);
        item.assignee = std::move(assignee);
        item.dueDate = std::move(due);
        item.isCompleted = done;
        return item;
    }

    static SpeakerSegment turn(const std::string& speaker, double start, double end, const std::string& text) {
        return SpeakerSegment::make(Uuid::random(), speaker, std::nullopt, start, end, text);
    }

    // A 62-minute planning meeting: two speakers with word times, three
    // to-dos of which one is done, a calendar event and a real WAV file.
    AudioRecordingSession meeting() {
        AudioRecordingSession r;
        r.id = Uuid::random();
        r.title = "Roadmap planning";
        r.createdAt = rig.clock.now().adding(-7200);
        r.duration = 3725.9;
        r.category = "Product review";
        r.sourceDeviceName = "Desk microphone";
        r.calendarEventTitle = "Q3 roadmap";
        r.localAudioURL = rig.writeCapture(r.id.toString() + ".wav", 1.0);
        r.fileSizeBytes = 123456;
        r.transcriptText = "Shall we ship the beta on Friday? Yes, once the export works.";
        r.wordTimestamps = std::vector<WordTimestamp>{{"Shall", 0.0, 0.4, 0.9f}, {"we", 0.4, 0.6, 0.9f},
                                                      {"ship", 0.6, 1.0, 0.9f}, {"Yes,", 2.0, 2.3, 0.9f}};
        r.speakerSegments = std::vector<SpeakerSegment>{
            turn("Ada", 0, 2400, "Shall we ship the beta on Friday?"),
            turn("Bob", 2400, 3600, "Yes, once the export works."),
        };
        r.actionItems = std::vector<ActionItem>{
            todo("Draft the release note", std::nullopt, std::nullopt, true),
            todo("Fix the export", "Bob", "by Friday", false),
            todo("Book the demo room", "", "", false),
        };
        EXPECT_TRUE(rig.store->add(r));
        return r;
    }

    LibraryServices services() {
        LibraryServices s = libraryServices(rig, folders, archive);
        s.syncOn = [] { return false; };
        return s;
    }

    // The screen on its own, in a window of the main window's size.
    RecordingDetailView* open(const Uuid& id, RecordingDetailView::DetailTab tab) {
        screen = std::make_unique<RecordingDetailView>(services(), id, [] {}, tab);
        screen->resize(1100, 860);
        screen->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
        settle();
        return screen.get();
    }

    ManualMain main;
    CaptureCoordinatorRig rig{main.executor()};
    ClientFolderStore folders{rig.dir.path() / "client_folders_v1.json", rig.clock};
    UnusedArchive archive;
    std::unique_ptr<RecordingDetailView> screen;
};

} // namespace nembit::test
