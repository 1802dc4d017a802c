/*
 * Checks how items that sync removed from the library are listed, restored and emptied through a
 * SyncAccount. The tests fill the stores in a temporary folder, take items out through the sync
 * removal calls, sometimes put a changed version back, then restore the kept entries and read the
 * stores again. Account and test work on the same stores, so the account's removed list is
 * refreshed after a direct change before it is read. The last test needs only the wording
 * function.
 */
#include "sync/account/SyncAccount.h"

#include "library/sync/SyncRemovedStore.h"
#include "sync/account/SyncWording.h"
#include "support/SyncLibraryStack.h"
#include "support/TempDir.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

namespace fs = std::filesystem;
using Sender = ChatMessage::MessageSender;

// The account gets no user id, just the clock and the stores. It is declared last because it holds
// pointers to the clock and the stack, so it must be destroyed before them; the stack in turn is
// built from the directory, clock and executor above it.
class SyncRestoreTest : public ::testing::Test {
protected:
    SyncRestoreTest() {
        SyncAccount::Dependencies deps;
        deps.userId = [] { return std::optional<std::string>(); };
        deps.clock = &clock;
        deps.removedItems = {[this] { return stack.removed(); }, &stack.recordings, &stack.folders, &stack.chats,
                             stack.paths.recordings()};
        account = std::make_unique<SyncAccount>(std::move(deps));
    }

    // The audio file is named after the title, so two recordings in one test need different
    // titles.
    AudioRecordingSession recording(const std::string& title, const std::string& audio) {
        AudioRecordingSession r;
        r.id = Uuid::random();
        r.title = title;
        r.createdAt = clock.now();
        r.localAudioURL = stack.paths.recordings() / (title + ".wav");
        test::writeFile(r.localAudioURL, audio);
        r.fileSizeBytes = static_cast<std::int64_t>(audio.size());
        EXPECT_TRUE(stack.recordings.add(r));
        return r;
    }
    // Each message moves the clock one second, so no two share a time and their order in a chat is
    // settled.
    ChatMessage message(const std::string& text) {
        clock.advance(std::chrono::seconds(1));
        return {Uuid::random(), Sender::user, text, clock.now(), {}};
    }
    const SyncRemovedStore::Entry& entry(const Uuid& id) {
        account->refreshRemoved();
        const auto& list = account->removed();
        const auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.id == id; });
        EXPECT_NE(it, list.end());
        return *it;
    }
    // Does not refresh, so after a restore it shows whether the restore itself updated the list.
    bool listed(const Uuid& id) const {
        const auto& list = account->removed();
        return std::any_of(list.begin(), list.end(), [&](const auto& e) { return e.id == id; });
    }

    test::ManualMain main;
    test::TempDir dir;
    FakeClock clock;
    test::SyncLibraryStack stack{dir.path(), clock, main.executor()};
    std::unique_ptr<SyncAccount> account;
};

TEST_F(SyncRestoreTest, EachKindComesBackAndWhatTheLibraryHoldsAgainIsNeverOverwritten) {
    // A recording the library no longer holds comes back whole, with its audio.
    const auto gone = recording("gone", "RIFF-gone");
    stack.recordings.removeFromSync(gone.id);
    // A recording the library holds again keeps its own text and gains the kept audio and attachment names.
    auto again = recording("again", "RIFF-again");
    // The name goes on the library's copy only. The removed entry therefore carries it, while the
    // local value applied below does not.
    stack.recordings.modify(again.id, [](auto& r) { r.attachmentFileNames = std::vector<std::string>{"agenda.pdf"}; });
    stack.recordings.removeFromSync(again.id);
    again.title = "Edited elsewhere";
    again.attachmentFileNames.reset();
    stack.recordings.applyFromSync(again);
    // Without this, finding the audio after the restore would prove nothing, as the file might
    // never have left.
    ASSERT_FALSE(fs::exists(again.localAudioURL));
    // A chat held again with newer work, and one that is gone.
    const Uuid chat = Uuid::random();
    const auto first = message("What was decided?");
    const auto second = message("And the budget?");
    stack.chats.upsert(chat, std::nullopt, {first, second});
    stack.chats.removeFromSync(chat);
    // The copy keeps the first message's id, so the merge must treat both as one message: kept
    // {first, second} and held {edited} give two messages, not three.
    auto edited = first;
    edited.text = "What was decided on Friday?";
    stack.chats.upsert(chat, std::nullopt, {edited});
    const Uuid goneChat = Uuid::random();
    stack.chats.upsert(goneChat, std::nullopt, {message("Who owns this?")});
    stack.chats.removeFromSync(goneChat);
    // A client folder held again stays as it is.
    const auto folder = *stack.folders.create("Acme", "#4F46E5", std::nullopt, std::vector<std::string>{"Acme"});
    stack.folders.applyRemoteRemoval(folder.id);
    auto renamed = folder;
    renamed.name = "Acme Corp";
    stack.folders.applyRemote(renamed);

    // Three messages moved the clock 3 seconds, so the restore happens 63 seconds after the
    // recording was made and an older stamp cannot pass for the restore time.
    clock.advance(std::chrono::seconds(60));
    const Date restoredAt = clock.now();
    for (const Uuid& id : {gone.id, again.id, chat, goneChat, folder.id}) {
        account->restore(entry(id));
        EXPECT_FALSE(listed(id)) << "the entry leaves the list";
    }
    EXPECT_EQ(account->message(), std::nullopt);

    const auto* back = stack.recordings.recording(gone.id);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->updatedAt, restoredAt);
    // Checks the folder alone, so the restored file may have another name.
    EXPECT_EQ(back->localAudioURL.parent_path(), stack.paths.recordings());
    EXPECT_EQ(test::readFile(back->localAudioURL), "RIFF-gone");

    const auto* held = stack.recordings.recording(again.id);
    EXPECT_EQ(held->title, "Edited elsewhere");
    EXPECT_EQ(test::readFile(held->localAudioURL), "RIFF-again");
    EXPECT_EQ(held->attachmentFileNames, std::vector<std::string>{"agenda.pdf"});

    const auto merged = stack.chats.conversation(chat);
    ASSERT_TRUE(merged);
    ASSERT_EQ(merged->messages.size(), 2u);
    EXPECT_EQ(merged->messages[0].text, "What was decided on Friday?") << "the newer edit stays";
    EXPECT_EQ(merged->messages[1].text, "And the budget?") << "the kept message it lacked comes back";
    ASSERT_TRUE(stack.chats.conversation(goneChat));
    EXPECT_EQ(stack.chats.conversation(goneChat)->messages[0].text, "Who owns this?");

    EXPECT_EQ(stack.folders.folder(folder.id)->name, "Acme Corp");
}

TEST_F(SyncRestoreTest, TheListIsNewestFirstAndEmptyingClearsItAndItsAudio) {
    const SyncRemovedStore removed = stack.removed();
    auto kept = [&](const std::string& title, Date at) {
        const Uuid id = Uuid::random();
        // The payload is valid JSON but no conversation. Title and time are passed beside it, so
        // the entry can be listed although restoring it fails.
        EXPECT_TRUE(removed.keepPayload(SyncKind::conversation, id, title, R"({"id":5})", at));
        return id;
    };
    const Uuid older = kept("Older", Date{1000});
    // Both ties carry time 2000 and must stay in the order they were kept, giving 3000, 2000
    // (first), 2000 (second), 1000.
    const Uuid tieFirst = kept("Tie first", Date{2000});
    const Uuid tieSecond = kept("Tie second", Date{2000});
    const Uuid newest = kept("Newest", Date{3000});
    // No entry refers to this file, so it counts as loose: one file, 1234 bytes.
    test::writeFile(removed.audioDirectory() / "stray.m4a", std::string(1234, 'x'));
    account->refreshRemoved();
    std::vector<Uuid> order;
    for (const auto& e : account->removed()) order.push_back(e.id);
    EXPECT_EQ(order, (std::vector<Uuid>{newest, tieFirst, tieSecond, older}));
    EXPECT_EQ(account->looseRemovedAudio(), 1);
    EXPECT_EQ(account->looseRemovedBytes(), 1234);

    // An entry whose item does not decode stays listed, and so does the message.
    const auto undecodable = account->removed()[0];
    account->restore(undecodable);
    EXPECT_EQ(account->message(), std::string(SyncWording::couldNotRestore));
    EXPECT_TRUE(listed(newest));
    // An entry another window restored meanwhile is gone from the list after the attempt.
    auto vanished = undecodable;
    // The store never kept this id, so the attempt fails and the four real entries remain.
    vanished.id = Uuid::random();
    account->restore(vanished);
    EXPECT_EQ(account->message(), std::string(SyncWording::couldNotRestore));
    EXPECT_EQ(account->removed().size(), 4u);

    account->emptyRemoved();
    EXPECT_TRUE(account->removed().empty());
    EXPECT_EQ(account->looseRemovedAudio(), 0);
    EXPECT_EQ(account->looseRemovedBytes(), 0);
    EXPECT_FALSE(fs::exists(removed.audioDirectory()));
    EXPECT_FALSE(fs::exists(removed.notesFile()));
}

TEST_F(SyncRestoreTest, AnEntrysLineNamesItsKindAndWhenItWasRemoved) {
    // 3 March 2026, 14:05 UTC; the line is in local time.
    const Date at = Date::fromUnixSeconds(1772546700);
    const std::vector<std::pair<SyncKind, std::string>> cases = {
        {SyncKind::recording, "Note, removed "},
        {SyncKind::folder, "Client, removed "},
        {SyncKind::conversation, "Chat, removed "},
        {SyncKind::library, "Settings, removed "},
    };
    for (const auto& [kind, start] : cases) {
        const std::string line = SyncWording::removedEntryLine(kind, at);
        EXPECT_TRUE(line.starts_with(start)) << line;
        // The day and hour depend on the time zone, so neither is checked. From UTC-12 to UTC+14
        // the time runs from 02:05 on 3 March to 04:05 on 4 March, so the month holds everywhere.
        EXPECT_NE(line.find("Mar"), std::string::npos) << line;
        EXPECT_TRUE(line.find("am") != std::string::npos || line.find("pm") != std::string::npos) << line;
    }
}

} // namespace
} // namespace nembit
