/*
 * Takes one recording on a round trip between two sync stacks: made on the first, pulled, renamed
 * and deleted on the second, set aside on the first, then restored there and pulled again. Data
 * moves when the test runs passes by hand, the computer with the change first and the receiving
 * one second. The clocks are moved forward between stages so that later changes carry later times.
 */
#include "library/sync/SyncStamp.h"
#include "support/AudioFixtures.h"
#include "support/SyncEngineRig.h"
#include "support/SyncLibraryStack.h"
#include "support/SyncStackComputer.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

namespace fs = std::filesystem;

using Computer = test::SyncStackComputer;

class SyncFullStackTest : public ::testing::Test {
protected:
    // Both computers are built on the rig, so it stands first and is destroyed last.
    test::SyncEngineRig rig;
    Computer a{rig, "a", Date{800000000}};
    // Starts five seconds ahead of A; later moves both clocks equally and so keeps the gap.
    Computer b{rig, "b", Date{800000005}};
    ~SyncFullStackTest() override {
        a.engine->stop();
        b.engine->stop();
        rig.main.executor().drainUntil([&] { return !a.engine->isSyncing() && !b.engine->isSyncing(); });
    }

    bool pass(Computer& c) {
        bool done = false;
        rig.main.drain(); // settings notices first
        c.engine->syncNow([&] { done = true; });
        return rig.main.executor().drainUntil([&] { return done && !c.engine->isSyncing(); },
                                              std::chrono::seconds(30));
    }
    void later(std::chrono::seconds by) {
        a.clock.advance(by);
        b.clock.advance(by);
    }
};

TEST_F(SyncFullStackTest, ARecordingDeletedElsewhereIsKeptWithItsAudioAndARestoreBringsItBackEverywhere) {
    AudioRecordingSession r;
    r.id = Uuid::random();
    r.title = "Quarterly review";
    r.createdAt = a.clock.now();
    r.localAudioURL = a.stack.paths.recordings() / "review.wav";
    test::writeWav(r.localAudioURL, test::sineSamples(16000, 16000, 1, 0.5), 16000, 1);
    r.fileSizeBytes = static_cast<std::int64_t>(fs::file_size(r.localAudioURL));
    // Only a name is set and no such file is written. The name must not reach B, yet must be back
    // on A after the restore.
    r.attachmentFileNames = std::vector<std::string>{"agenda.pdf"};
    r.userNotes = "Budget first";
    ASSERT_TRUE(a.stack.recordings.add(r));
    // Read now, because the file at this path is gone once the deletion reaches A. The bytes are
    // later compared with the copy set aside and with the restored file.
    const auto audio = test::readFile(r.localAudioURL);
    const auto folder = *a.stack.folders.create("Acme", "#4F46E5", std::nullopt, std::vector<std::string>{"Acme"});
    a.stack.chats.upsert(Uuid::random(), folder.id,
                         {ChatMessage{Uuid::random(), ChatMessage::MessageSender::user, "What was decided?",
                                      a.clock.now(), {}}});
    a.stack.settings.setCustomWords({"Nembit", "Acme"});

    ASSERT_TRUE(pass(a));
    ASSERT_TRUE(pass(b));
    const auto* pulled = b.stack.recordings.recording(r.id);
    ASSERT_TRUE(pulled);
    EXPECT_EQ(pulled->title, "Quarterly review");
    EXPECT_EQ(pulled->userNotes, "Budget first");
    // B builds the name from the id and A's file name, inside its own directory. The path is
    // checked here, not whether a file exists there.
    EXPECT_EQ(pulled->localAudioURL, b.stack.paths.recordings() / (r.id.toString() + "-review.wav"));
    EXPECT_FALSE(pulled->attachmentFileNames);
    EXPECT_EQ(b.stack.folders.folder(folder.id)->customWords, folder.customWords);
    ASSERT_EQ(b.stack.chats.conversations().size(), 1u);
    EXPECT_EQ(b.stack.chats.conversations()[0], a.stack.chats.conversations()[0]);
    EXPECT_EQ(b.stack.settings.customWords(), (std::vector<std::string>{"Nembit", "Acme"}));

    // Renamed on B, deleted on B: A keeps it aside with its audio.
    later(std::chrono::seconds(10));
    b.stack.recordings.modify(r.id, [](AudioRecordingSession& s) { s.title = "Q3 review"; });
    ASSERT_TRUE(pass(b));
    ASSERT_TRUE(pass(a));
    // The rename has to arrive before the deletion is made, since the entry A keeps is expected to
    // carry the new title.
    EXPECT_EQ(a.stack.recordings.recording(r.id)->title, "Q3 review");
    later(std::chrono::seconds(10));
    ASSERT_TRUE(b.stack.recordings.deleteRecording(r.id));
    ASSERT_TRUE(pass(b));
    ASSERT_TRUE(pass(a));
    EXPECT_FALSE(a.stack.recordings.recording(r.id));
    EXPECT_FALSE(fs::exists(r.localAudioURL));
    const auto removed = a.stack.removed();
    const auto entries = removed.entries();
    // Fatal on a mismatch, as the lines below index the first entry.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].title, "Q3 review");
    ASSERT_TRUE(entries[0].audioFile);
    EXPECT_EQ(test::readFile(removed.audioDirectory() / *entries[0].audioFile), audio);

    // Restored on A: back with its audio here, and back on B.
    later(std::chrono::seconds(10));
    // Counting from A's start, B deleted at 5 + 20 = 25 seconds and A restores at 30. Without the
    // last advance the restore would be at 20, earlier than the deletion it has to override.
    std::optional<AudioRecordingSession> restored;
    ASSERT_TRUE(removed.takeEntry(r.id, [&](const SyncRemovedStore::Entry& entry) {
        restored = removed.restoreRecording(entry, a.stack.paths.recordings(), std::nullopt, a.clock.now());
        return restored.has_value();
    }));
    a.stack.recordings.addIfAbsent(*restored);
    EXPECT_EQ(test::readFile(a.stack.recordings.recording(r.id)->localAudioURL), audio);
    EXPECT_EQ(a.stack.recordings.recording(r.id)->attachmentFileNames, r.attachmentFileNames);
    ASSERT_TRUE(pass(a));
    ASSERT_TRUE(pass(b));
    ASSERT_TRUE(b.stack.recordings.recording(r.id));
    EXPECT_EQ(b.stack.recordings.recording(r.id)->title, "Q3 review");
    // Equal but for the name each computer gave its own audio file.
    auto onA = a.stack.adapter->document(SyncKind::recording, r.id)->object;
    auto onB = b.stack.adapter->document(SyncKind::recording, r.id)->object;
    onA.erase("audioFileName");
    onB.erase("audioFileName");
    // Comparing the changed keys first makes a failure name the fields that differ; the next line
    // then compares the whole objects.
    EXPECT_EQ(allChangedJSONKeys(onA, onB), std::set<std::string>{});
    EXPECT_EQ(onA, onB);
    EXPECT_FALSE(a.engine->problem());
    EXPECT_FALSE(b.engine->problem());
}

} // namespace
} // namespace nembit
