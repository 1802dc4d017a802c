#pragma once

#include "library/AudioRecordingSession.h"
#include "library/RecordingStore.h"
#include "support/CaptureCoordinatorRig.h"
#include "support/QtTestApp.h"
#include "support/TestEnvironment.h"
#include "ui/main/HomeFeedView.h"
#include "ui/main/MainView.h"
#include "ui/main/NoteRow.h"
#include "ui/recording/RecordingDetailView.h"

#include <QSize>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace nembit::test {

// Runs what the screens posted: the main queue, Qt's events and deferred deletes.
inline void settleScreens(ManualMain& main) {
    settleQt([&main] { main.drain(); });
}

// Shows the main window's feed and opens its first recording, as a click on the row does.
inline RecordingDetailView* openFirstFeedRecording(MainView& view, QSize size,
                                                      const std::function<void()>& settle) {
    view.resize(size);
    view.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    settle();
    EXPECT_FALSE(view.feed()->rows().isEmpty());
    if (view.feed()->rows().isEmpty()) return nullptr;
    view.feed()->rows()[0]->openButton()->click();
    settle();
    return qobject_cast<RecordingDetailView*>(view.currentScreen());
}

// A 42-minute meeting with notes and a transcript, over `seconds` of real audio, added to the rig's store.
inline AudioRecordingSession addMeeting(CaptureCoordinatorRig& rig, const std::string& title, double seconds = 1.0) {
    AudioRecordingSession r;
    r.id = Uuid::random();
    r.title = title;
    r.createdAt = rig.clock.now().adding(-3600);
    r.duration = 2520;
    r.category = "Meeting";
    r.sourceDeviceName = "Desk microphone";
    r.summary = "We agreed to ship on Friday.";
    r.transcriptText = "Ada: Shall we ship on Friday? Bob: Yes.";
    r.localAudioURL = rig.writeCapture(r.id.toString() + ".wav", seconds);
    r.sampleRate = 16000;
    r.channelCount = 1;
    EXPECT_TRUE(rig.store->add(r));
    return r;
}

} // namespace nembit::test
