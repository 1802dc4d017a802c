/*
 * Checks the store that keeps the library chats in one JSON file and tells the sync layer what
 * changed. Local calls such as upsert, deletion and restore save the file and report the change to
 * a sink, while changes that arrive from sync are stored without a report, so they do not travel
 * back. A chat that sync removes is first handed to a callback that keeps a copy, and it stays in
 * the store if that fails. The later tests cover damaged, unreadable and unwritable files, and the
 * deletion of a client folder together with its chats. Time comes from a fake clock that moves
 * only when a test advances it.
 */
#include "chat/LibraryChatStore.h"

#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/UserDefaults.h"
#include "base/Json.h"
#include "library/ClientFolderDeletion.h"
#include "library/ClientFolderStore.h"
#include "library/RecordingStore.h"
#include "support/TempDir.h"
#include "support/TestEnvironment.h"
#include "library/sync/SyncRemovedStore.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace nembit {
namespace {

namespace fs = std::filesystem;
using Keys = std::set<std::string>;
using Sender = ChatMessage::MessageSender;

// Also appears in the name of a file set aside below, as 20260301-093000.
const Date kStart = *iso8601::parse("2026-03-01T09:30:00Z", false);

// Without a stamp the message is like one fresh from the chat window: the store fills in its time
// when it saves.
ChatMessage message(Sender sender, std::string text, std::optional<Date> stamp = std::nullopt) {
    return {Uuid::random(), sender, std::move(text), kStart, stamp};
}

// The stores opened here refer to the clock and to the lists of this fixture. The tests hold them
// in local variables, so they are gone before these members are destroyed.
class LibraryChatStoreTest : public ::testing::Test {
protected:
    test::TempDir dir;
    // A test that needs another location assigns this before it calls open.
    fs::path file = dir / "Documents/ask_conversations_v1.json";
    FakeClock clock{kStart};
    // One entry for each call of the sink, each holding the whole batch of changes from that call.
    std::vector<std::vector<SyncLocalChange>> reports;
    // Copies handed over before sync removes a chat, with the time of the removal.
    std::vector<std::pair<LibraryConversation, Date>> kept;
    bool copiesKept = true;
    test::LogCapture log;

    // Each call builds a new store on the same file, so a second call in a test shows what a
    // restart would find on disk. The callback's result tells the store whether the copy was kept
    // and the chat may go.
    std::unique_ptr<LibraryChatStore> open(bool withSink = true) {
        auto store = std::make_unique<LibraryChatStore>(
            file, clock, [this](const LibraryConversation& c, Date at) {
                if (copiesKept) kept.emplace_back(c, at);
                return copiesKept;
            });
        if (withSink) store->setSyncSink([this](const std::vector<SyncLocalChange>& c) { reports.push_back(c); });
        return store;
    }
    // Keeps the store's own order, which the tests on sorting depend on.
    std::vector<Uuid> ids(const LibraryChatStore& store) {
        std::vector<Uuid> out;
        for (const auto& c : store.conversations()) out.push_back(c.id);
        return out;
    }
};

TEST(LibraryConversationTest, TitleIsTheFirstLineOfTheFirstQuestion) {
    auto titled = [](std::vector<ChatMessage> messages) {
        // The title is worked out from the messages alone, so no store or file is needed.
        return LibraryConversation{Uuid::random(), std::nullopt, kStart, kStart, std::move(messages)}.title();
    };
    const std::string sixty(60, 'x');
    // Empty lines before the question are skipped, but a first line of spaces counts as the first
    // line and leaves the title at New chat, even when a later question has text. The limit is 60
    // characters: 60 stay whole, while 61 become 59 and an ellipsis. The last row has 58 letters,
    // an accented one and a joined emoji, which makes 60 characters although it takes many more
    // bytes.
    const std::vector<std::pair<std::vector<ChatMessage>, std::string>> cases{
        {{}, "New chat"},
        {{message(Sender::assistant, "Hello")}, "New chat"},
        {{message(Sender::assistant, "Hi"), message(Sender::user, "\n\r\n  What did Ana decide? \t\nmore")},
         "What did Ana decide?"},
        {{message(Sender::user, "   \nLater line"), message(Sender::user, "Second question")}, "New chat"},
        {{message(Sender::user, "first\u2028second")}, "first"},
        {{message(Sender::user, sixty)}, sixty},
        {{message(Sender::user, sixty + "y")}, std::string(59, 'x') + "\u2026"},
        // Emoji and accented letters count as one character each.
        {{message(Sender::user, std::string(58, 'a') + "e\u0301\U0001F469\u200D\U0001F4BB")},
         std::string(58, 'a') + "e\u0301\U0001F469\u200D\U0001F4BB"},
    };
    for (const auto& [messages, title] : cases) EXPECT_EQ(titled(messages), title);
}

TEST_F(LibraryChatStoreTest, UpsertStoresNewestFirstAndReportsWhatChanged) {
    auto store = open();
    const Uuid folder = Uuid::random();
    // A chat without a question from the user is not worth a file: nothing is stored, written or
    // reported.
    store->upsert(Uuid::random(), std::nullopt, {message(Sender::assistant, "No question here")});
    EXPECT_TRUE(store->conversations().empty());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(reports.empty());

    const Uuid first = Uuid::random();
    auto question = message(Sender::user, "What did we decide?");
    store->upsert(first, folder, {question});
    ASSERT_EQ(reports.size(), 1u);
    // A new chat reports the fields it has, including its folder. The time of the last update is
    // not among them.
    EXPECT_EQ(reports[0], (std::vector{SyncLocalChange::edited(SyncKind::conversation, first,
                                                              Keys{"id", "folderId", "createdAt", "messages"}, {},
                                                              kStart)}));
    // Messages arrive unstamped and are written with the save's time.
    const auto stored = store->conversation(first);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->messages.at(0).updatedAt, kStart);
    EXPECT_EQ(stored->createdAt, kStart);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // Readable and writable by the owner alone, since chats quote private recordings.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Without this step both chats would have the same time, and the order checked below would not
    // depend on which is newer.
    clock.advance(std::chrono::seconds(60));
    const Uuid second = Uuid::random();
    store->upsert(second, std::nullopt, {message(Sender::user, "Anything open?")});
    EXPECT_EQ(ids(*store), (std::vector{second, first}));

    // Asking again in the first chat, unchanged, moves it up and reports nothing.
    clock.advance(std::chrono::seconds(60));
    reports.clear();
    // Passes the messages back with the stamps from the first save, so nothing in them counts as
    // changed and just the chat's position moves.
    store->upsert(first, folder, stored->messages);
    EXPECT_EQ(ids(*store), (std::vector{first, second}));
    EXPECT_TRUE(reports.empty());

    // An answer added, then one message dropped.
    clock.advance(std::chrono::seconds(60));
    auto answer = message(Sender::assistant, "You chose the blue plan [R1 @ 0:10].");
    store->upsert(first, folder, {stored->messages[0], answer});
    ASSERT_EQ(reports.size(), 1u);
    // An added message reports the messages field only, because the folder is the same as before.
    EXPECT_EQ(reports[0][0].asEdited()->keys, Keys{"messages"});
    clock.advance(std::chrono::seconds(60));
    // Drops the answer and moves the chat out of its folder in one call, so both fields appear in
    // a single report.
    store->upsert(first, std::nullopt, {stored->messages[0]});
    ASSERT_EQ(reports.size(), 2u);
    const auto* edited = reports[1][0].asEdited();
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->keys, (Keys{"folderId", "messages"}));
    // A dropped message is named with the time of its removal, here 240 seconds after the start.
    // The list of changed fields alone would not tell the other side which message went.
    EXPECT_EQ(edited->removed, (std::map<std::string, std::map<Uuid, Date>>{{"messages", {{answer.id, clock.now()}}}}));

    // Reopened from disk: the same chats in the same order.
    const auto reopened = open();
    // Compares whole chats including stamps and order, so everything the store holds has to
    // survive the file.
    EXPECT_EQ(reopened->conversations(), store->conversations());
    EXPECT_FALSE(reopened->loadRecovery());
}

TEST_F(LibraryChatStoreTest, DeletionsReportOnlyWhatWasHeld) {
    auto store = open();
    const Uuid acme = Uuid::random(), other = Uuid::random();
    std::vector<Uuid> acmeChats;
    // The clock stands still in this test, so all five chats have the same time and their order
    // rests on the order of saving.
    for (int i = 0; i < 3; ++i) {
        acmeChats.push_back(Uuid::random());
        store->upsert(acmeChats.back(), acme, {message(Sender::user, "q" + std::to_string(i))});
    }
    const Uuid everywhere = Uuid::random(), elsewhere = Uuid::random();
    store->upsert(everywhere, std::nullopt, {message(Sender::user, "all")});
    store->upsert(elsewhere, other, {message(Sender::user, "other")});
    EXPECT_EQ(store->chatsInFolder(acme), 3u);

    reports.clear();
    store->deleteChatsInFolder(acme);
    // Three chats go in one batch, not in three reports. The ids are compared as a set because
    // their order within the batch is not fixed here.
    ASSERT_EQ(reports.size(), 1u);
    std::set<Uuid> deleted;
    for (const auto& change : reports[0]) deleted.insert(change.asDeleted()->id);
    EXPECT_EQ(deleted, std::set<Uuid>(acmeChats.begin(), acmeChats.end()));
    // Chats of the same moment keep the order they were stored in.
    EXPECT_EQ(ids(*store), (std::vector{everywhere, elsewhere}));

    // No chat there: nothing saved, nothing reported.
    const auto before = fs::last_write_time(file);
    reports.clear();
    store->deleteChatsInFolder(acme);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(fs::last_write_time(file), before);

    // Deleting an unknown id is allowed and reports nothing.
    store->deleteConversation(Uuid::random());
    EXPECT_TRUE(reports.empty());
    store->deleteConversation(everywhere);
    EXPECT_EQ(reports.back(), (std::vector{SyncLocalChange::deleted(SyncKind::conversation, everywhere, kStart)}));
}

TEST_F(LibraryChatStoreTest, ChangesFromSyncAreStoredAsReceivedAndNotSentBack) {
    auto store = open();
    const Uuid id = Uuid::random();
    // An hour before the local clock, so a store that put its own time on received messages would
    // be noticed.
    const Date stamp = kStart.adding(-3600);
    LibraryConversation pulled{id, std::nullopt, stamp, stamp,
                               {message(Sender::user, "From the phone", stamp), message(Sender::assistant, "Yes", stamp)}};
    store->applyFromSync(pulled);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(store->conversation(id), pulled);

    // A later local change reports only what changed since.
    auto messages = pulled.messages;
    messages.push_back(message(Sender::user, "And then?"));
    // The received messages go back in with their old stamps and just the new one has none. The
    // report names the messages field, and the first message must still have the time it came
    // with.
    store->upsert(id, std::nullopt, messages);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0][0].asEdited()->keys, Keys{"messages"});
    EXPECT_EQ(store->conversation(id)->messages[0].updatedAt, stamp);

    // The sync layer reads it back and rebuilds it from a pulled document.
    const auto object = store->syncObject(id);
    ASSERT_TRUE(object);
    auto document = *object;
    // The id travels next to the document and not inside it, so the rebuild takes it as an
    // argument. A document without messages cannot be rebuilt and gives no chat.
    document.erase("id");
    EXPECT_EQ(LibraryChatStore::fromSyncObject(document, id), store->conversation(id));
    document.erase("messages");
    EXPECT_EQ(LibraryChatStore::fromSyncObject(document, id), std::nullopt);

    // Deleted elsewhere: kept aside under its title, removed, not reported.
    reports.clear();
    clock.advance(std::chrono::seconds(5));
    // Taken before the removal, since the restore below needs the chat after the store has dropped
    // it.
    const auto held = *store->conversation(id);
    store->removeFromSync(id);
    EXPECT_TRUE(store->conversations().empty());
    EXPECT_TRUE(reports.empty());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].first.title(), "From the phone");
    // The copy has the time of the removal, five seconds after the start, and not the chat's own
    // time.
    EXPECT_EQ(kept[0].second, clock.now());

    // Restored by the user: reported as new; restoring twice changes nothing.
    store->restore(held);
    ASSERT_EQ(reports.size(), 1u);
    // The folder is missing from the report because this chat has none.
    EXPECT_EQ(reports[0][0].asEdited()->keys, (Keys{"id", "createdAt", "messages"}));
    // The chat is already there, so the second call neither stores nor reports anything.
    store->restore(held);
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(LibraryChatStoreTest, AChatWhoseCopyCannotBeKeptStaysWhenSyncRemovesIt) {
    // The removed list's folder is blocked by a file, so no copy can be written.
    test::writeFile(dir / "blocked", "");
    // Uses the real callback in place of the fixture's. Its paths lie below an ordinary file, so
    // the folder it needs cannot be created and it has to report failure.
    auto store = std::make_unique<LibraryChatStore>(
        file, clock, LibraryChatStore::keepingIn(SyncRemovedStore(dir / "blocked/removed.json", dir / "aside")));
    const Uuid id = Uuid::random();
    store->upsert(id, std::nullopt, {message(Sender::user, "Keep me")});
    store->removeFromSync(id);
    ASSERT_TRUE(store->conversation(id));
    EXPECT_TRUE(log.contains("kept \"Keep me\" although sync removed it"));
    // Closes the store first, so the next line sees what is on disk: the chat must have stayed in
    // the file and not just in memory.
    store.reset();
    EXPECT_TRUE(open()->conversation(id));
}

TEST_F(LibraryChatStoreTest, KeepingInTheRemovedListStoresTheFileForm) {
    SyncRemovedStore removed(dir / "removed.json", dir / "Removed by sync");
    LibraryConversation chat{Uuid::random(), std::nullopt, kStart, kStart, {message(Sender::user, "Kept chat")}};
    // Called directly, without a store, to look at what it writes.
    LibraryChatStore::keepingIn(removed)(chat, kStart);
    const auto entries = removed.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].kind, SyncKind::conversation);
    EXPECT_EQ(entries[0].title, "Kept chat");
    // The payload is the chat as JSON and reads back as an equal chat, so a removed chat can be
    // restored in full from its entry.
    EXPECT_EQ(json::decode<LibraryConversation>(json::parse(entries[0].payload)), chat);
}

TEST_F(LibraryChatStoreTest, WithoutASinkChangesAreNotDeliveredLater) {
    auto store = open(false);
    // Saved while no sink is set. The change is not queued, so a sink set afterwards hears of
    // later changes only; whoever wants them all must set it before the first change.
    store->upsert(Uuid::random(), std::nullopt, {message(Sender::user, "early")});
    store->setSyncSink([this](const std::vector<SyncLocalChange>& c) { reports.push_back(c); });
    const Uuid later = Uuid::random();
    store->upsert(later, std::nullopt, {message(Sender::user, "later")});
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_EQ(reports[0].size(), 1u);
    EXPECT_EQ(reports[0][0].asEdited()->id, later);
}

TEST_F(LibraryChatStoreTest, ADamagedFileIsSetAsideAndOneBadChatCostsOnlyItself) {
    const std::string good1 = R"({"id":"11111111-2222-4333-8444-555555555555","createdAt":10,"updatedAt":20,)"
                              R"("messages":[{"id":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE","sender":"user",)"
                              R"("text":"Budget?","timestamp":10}]})";
    const std::string bad = R"({"id":"not-a-uuid","createdAt":1,"updatedAt":2,"messages":[]})";
    // An unknown sender in one message costs the whole chat, not just that message.
    const std::string badMessage = R"({"id":"22222222-2222-4333-8444-555555555555","createdAt":1,"updatedAt":2,)"
                                   R"("messages":[{"id":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE","sender":"robot",)"
                                   R"("text":"x","timestamp":1}]})";
    // Still a good chat: an empty folder field, no messages and an unknown extra field are all
    // accepted.
    const std::string good2 = R"({"id":"33333333-2222-4333-8444-555555555555","folderId":null,"createdAt":5,)"
                              R"("updatedAt":30,"messages":[],"extra":true})";
    const std::string damaged = "[" + good1 + "," + bad + "," + badMessage + "," + good2 + "]";
    test::writeFile(file, damaged);

    auto store = open();
    ASSERT_EQ(store->conversations().size(), 2u);
    // The chat updated at 30 comes before the one updated at 20, although it stands last in the
    // file.
    EXPECT_EQ(store->conversations()[0].id, *Uuid::parse("33333333-2222-4333-8444-555555555555"));
    EXPECT_EQ(store->conversations()[1].title(), "Budget?");
    const auto& recovery = store->loadRecovery();
    ASSERT_TRUE(recovery && recovery->setAside);
    // Two of the four chats are kept and two are unreadable, so the counts add up to the whole
    // file.
    EXPECT_EQ(recovery->chatsKept, 2u);
    EXPECT_EQ(recovery->unreadableChats, 2u);
    // The copy holds the original bytes, including the chats that could be read.
    EXPECT_EQ(test::readFile(*recovery->setAside), damaged);
    // The time in the name comes from the store's clock, 09:30:00 on 1 March 2026.
    EXPECT_EQ(recovery->setAside->filename(), "ask_conversations_v1.unreadable-20260301-093000.json");
    EXPECT_TRUE(log.contains("[LibraryChatStore] The Ask chats file could not be read whole"));

    // The next save writes the kept chats; the damaged bytes stay aside.
    store->upsert(Uuid::random(), std::nullopt, {message(Sender::user, "New")});
    // Two kept chats and the new one make three, read back from disk.
    EXPECT_EQ(open()->conversations().size(), 3u);
    EXPECT_EQ(test::readFile(*recovery->setAside), damaged);
}

TEST_F(LibraryChatStoreTest, AFileThatIsNotJsonIsSetAsideWhole) {
    test::writeFile(file, "{not json");
    auto store = open();
    EXPECT_TRUE(store->conversations().empty());
    ASSERT_TRUE(store->loadRecovery() && store->loadRecovery()->setAside);
    EXPECT_EQ(test::readFile(*store->loadRecovery()->setAside), "{not json");
    // The file was moved and not copied, which leaves its place free for the next save.
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(LibraryChatStoreTest, AFileThatCannotBeReadIsNeverWrittenOver) {
    // A folder in place of the file fails to read for every user, whereas taking away permissions
    // would not stop root.
    fs::create_directories(file); // exists, but cannot be read as a file
    auto store = open();
    ASSERT_TRUE(store->loadRecovery() && store->loadRecovery()->writesBlocked);
    const Uuid id = Uuid::random();
    store->upsert(id, std::nullopt, {message(Sender::user, "Kept in memory")});
    EXPECT_TRUE(fs::is_directory(file));
    // The change lives on in memory for this session, although writing is blocked.
    EXPECT_TRUE(store->conversation(id));
    EXPECT_TRUE(log.contains("[LibraryChatStore] not saving"));
    EXPECT_EQ(reports.size(), 1u); // sync still hears of the change
}

TEST_F(LibraryChatStoreTest, AFailedSaveIsReportedAndKeepsTheChange) {
    test::writeFile(dir / "blocker", "a file where a folder should be");
    // Set before the store is opened. The parent is an ordinary file, so there is nothing to load
    // and a save cannot create its folder.
    file = dir / "blocker/ask_conversations_v1.json";
    auto store = open();
    std::vector<std::string> failures;
    auto connection = store->saveFailed.connect([&](const std::string& why) { failures.push_back(why); });
    store->upsert(Uuid::random(), std::nullopt, {message(Sender::user, "Unsaved")});
    ASSERT_EQ(failures.size(), 1u);
    // The same reason is sent to listeners and kept for later queries.
    EXPECT_EQ(store->lastSaveError(), failures[0]);
    EXPECT_TRUE(log.contains("[LibraryChatStore] Error saving: "));
    // A failed save does not undo the change, and sync is told of it as well.
    EXPECT_EQ(store->conversations().size(), 1u);
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(LibraryChatStoreTest, DeletingAClientFolderTakesItsChats) {
    auto store = open();
    AppPaths paths = AppPaths::underRoot(dir.path());
    UserDefaults defaults{fs::path()};
    RecordingStore recordings{paths, clock, defaults};
    ClientFolderStore folders{dir / "Documents/client_folders_v1.json", clock};
    const Uuid acme = folders.create("Acme", "#4F46E5", std::nullopt, std::nullopt)->id;
    store->upsert(Uuid::random(), acme, {message(Sender::user, "About Acme")});
    store->upsert(Uuid::random(), std::nullopt, {message(Sender::user, "Everything")});

    // As the app installs them at start-up: the window passes no hooks of its own.
    ClientFolderDeletion::installLibraryChats(LibraryChatStore::folderDeletionHooks(*store));
    EXPECT_EQ(ClientFolderDeletion::chatCount(acme), 1u);
    EXPECT_EQ(ClientFolderDeletion::message("Acme", 0, ClientFolderDeletion::chatCount(acme), false),
              "\u201CAcme\u201D and its notes and vocabulary are removed from this computer. It holds no recordings. "
              "Its 1 Ask nembit chat is deleted with it.");
    // Both sets of hooks passed here are empty, so the chats can be deleted only through the hooks
    // installed above.
    ClientFolderDeletion::perform(acme, recordings, {}, folders, {});
    // The installed hooks outlast this call and refer to the local store, so they are cleared
    // before it goes away. This stands before the ASSERT below, which would leave the test early
    // on failure.
    ClientFolderDeletion::installLibraryChats({});
    ASSERT_EQ(store->conversations().size(), 1u);
    EXPECT_EQ(store->conversations()[0].title(), "Everything");
    // Opened again from the file, which shows that the deletion was saved too.
    EXPECT_EQ(open()->conversations().size(), 1u);
    EXPECT_FALSE(folders.folder(acme));
}

} // namespace
} // namespace nembit
