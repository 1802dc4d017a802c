/*
 * Checks the adapter that stands between the app's stores and the sync engine, over a temporary
 * directory with a fake clock and a hand-driven main executor. Local saves leave the adapter
 * through the attached sink, collected in sent, or go to a journal on disk while no sink is
 * attached; pulled values come back through apply and remove, and must not be sent out again.
 * Folder saves are reported at once, while the settings tests have to call main.drain() before
 * they look at sent. What remove takes out waits in a removed list, from which a later apply
 * restores it.
 */
#include "app/TemplateNames.h"
#include "base/AtomicFile.h"
#include "library/sync/SyncCoding.h"
#include "library/sync/SyncLibraryItem.h"
#include "library/sync/SyncMerge.h"
#include "support/AudioFixtures.h"
#include "support/SyncLibraryStack.h"
#include "support/TempDir.h"
#include "support/TestEnvironment.h"
#include "sync/engine/RecordingSyncCodec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace nembit {
namespace {

namespace fs = std::filesystem;
using Batches = std::vector<std::vector<SyncLocalChange>>;

// The library settings sync as one item under this fixed id. For another id of the same kind,
// document() gives nothing and apply() does nothing.
const Uuid kLibrary = SyncLibraryItem::id();

class SyncLibraryAdapterTest : public ::testing::Test {
protected:
    // Declaration order matters from here on: the stack is built from dir, clock and main, so they
    // must come before it and outlive it, and adapter refers into the stack.
    test::TempDir dir;
    FakeClock clock{Date{800000000}};
    ManualExecutor main;
    test::SyncLibraryStack stack{dir.path(), clock, main};
    SyncLibraryAdapter& adapter = *stack.adapter;
    // One inner list per call of the sink, so the outer size counts deliveries and the inner size
    // counts the changes told together.
    Batches sent;

    // May be called again after a detach or on top of an earlier sink; the batches go on
    // collecting in the same list.
    void listen() {
        adapter.attachSink([this](const std::vector<SyncLocalChange>& changes) { sent.push_back(changes); });
    }
    // Builds a recording without storing it. updatedAt stays unset, and createdAt lies 100 before
    // the clock, so a date taken from the wrong field shows up in a comparison.
    AudioRecordingSession recording(const std::string& file, bool withAudio = true) {
        AudioRecordingSession r;
        r.id = Uuid::random();
        r.title = "Call " + file;
        r.createdAt = clock.now().adding(-100);
        r.localAudioURL = stack.paths.recordings() / file;
        if (withAudio) test::writeWav(r.localAudioURL, test::sineSamples(1600, 16000, 1, 0.5), 16000, 1);
        // Read from disk, so the file must be written first; fs::file_size throws for a missing
        // one, hence the 0 when there is no audio.
        r.fileSizeBytes = withAudio ? static_cast<std::int64_t>(fs::file_size(r.localAudioURL)) : 0;
        return r;
    }
    // Keeps the order items() returned, so comparing with a literal list checks the order as well
    // as the members.
    std::vector<std::pair<SyncKind, Uuid>> listed() {
        std::vector<std::pair<SyncKind, Uuid>> out;
        for (const auto& item : adapter.items()) out.emplace_back(item.kind, item.id);
        return out;
    }
};

TEST_F(SyncLibraryAdapterTest, ListsEveryItemButTheSamplesAndTheLibraryItemLast) {
    const auto empty = adapter.items();
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].kind, SyncKind::library);
    // The listing leaves the date out for settings that were not changed, while document() has to
    // put one in, which the next checks pin down.
    EXPECT_FALSE(empty[0].updatedAt);
    // Never changed: the distant past, in a form every device writes and reads back.
    const Date never = adapter.document(SyncKind::library, kLibrary)->updatedAt;
    EXPECT_LT(never, Date{-6e10});
    // The date must survive its text form exactly, or the same unchanged settings would carry
    // different dates after a trip through the server.
    EXPECT_EQ(parseISO8601Date(SyncCoding::dateString(never)), never);
    EXPECT_FALSE(adapter.document(SyncKind::library, Uuid::random()));

    // Both recordings are made the same way except for the file name, so the name is what marks
    // this one as a sample.
    auto sample = recording("pocket_hardware_dump.wav");
    auto plain = recording("meeting.wav");
    stack.recordings.addIfAbsent(sample);
    stack.recordings.addIfAbsent(plain);
    // Read back from the store, so the date compared below is the stored one, whatever addIfAbsent
    // filled in.
    plain = *stack.recordings.recording(plain.id);
    const auto folder = *stack.folders.create("Acme", "#4F46E5", std::nullopt, std::nullopt);
    stack.chats.upsert(Uuid::random(), std::nullopt,
                       {ChatMessage{Uuid::random(), ChatMessage::MessageSender::user, "Hi", clock.now(), {}}});
    const auto chat = stack.chats.conversations().front();

    EXPECT_EQ(listed(), (std::vector<std::pair<SyncKind, Uuid>>{{SyncKind::recording, plain.id},
                                                               {SyncKind::folder, folder.id},
                                                               {SyncKind::conversation, chat.id},
                                                               {SyncKind::library, kLibrary}}));
    // A sample is stored but missing from the listing, and asking for it by id must agree with
    // that.
    EXPECT_FALSE(adapter.document(SyncKind::recording, sample.id));
    const auto doc = adapter.document(SyncKind::recording, plain.id);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->updatedAt, plain.updatedAt.value_or(plain.createdAt));
    // The bare file name travels and not the path, since the recordings folder is a matter of the
    // local machine.
    EXPECT_EQ(*doc->object.at("audioFileName").string(), "meeting.wav");
    EXPECT_EQ(adapter.document(SyncKind::folder, folder.id)->object.at("name"), JSONValue("Acme"));
    EXPECT_EQ(adapter.document(SyncKind::conversation, chat.id)->updatedAt, chat.updatedAt);
}

// A record the library holds but cannot export is its failure, never its
// absence; every item's date reads without exporting it, as the export dates it.
TEST_F(SyncLibraryAdapterTest, AnItemThatCannotBeExportedFailsAndDatesReadWithoutExports) {
    const Uuid broken = Uuid::random();
    // A NaN date has no text form, so the export of this chat throws although the store accepted
    // it.
    stack.chats.upsert(broken, std::nullopt,
                       {ChatMessage{Uuid::random(), ChatMessage::MessageSender::user, "Hi", Date{std::nan("")}, {}}});
    EXPECT_THROW(adapter.document(SyncKind::conversation, broken), std::exception);
    // The date comes from the chat itself and not from its messages' export, so it can be read
    // even here.
    EXPECT_TRUE(adapter.documentDate(SyncKind::conversation, broken));

    auto plain = recording("meeting.wav");
    stack.recordings.addIfAbsent(plain);
    const auto folder = *stack.folders.create("Acme", "#4F46E5", std::nullopt, std::nullopt);
    const Uuid chat = Uuid::random();
    stack.chats.upsert(chat, std::nullopt,
                       {ChatMessage{Uuid::random(), ChatMessage::MessageSender::user, "Hi", clock.now(), {}}});
    // The last pair is an id that no recording has: there both calls must give nothing. The
    // library was not changed either, so its two dates must agree on the distant past.
    for (const auto& [kind, id] : std::vector<std::pair<SyncKind, Uuid>>{
             {SyncKind::recording, plain.id}, {SyncKind::folder, folder.id}, {SyncKind::conversation, chat},
             {SyncKind::library, kLibrary}, {SyncKind::recording, Uuid::random()}}) {
        const auto doc = adapter.document(kind, id);
        EXPECT_EQ(adapter.documentDate(kind, id), doc ? std::optional(doc->updatedAt) : std::nullopt)
            << toString(kind);
    }
}

TEST_F(SyncLibraryAdapterTest, SavesGoToTheJournalUntilAnEngineListens) {
    const auto first = *stack.folders.create("Before", "#4F46E5", std::nullopt, std::nullopt);
    EXPECT_EQ(adapter.journalEntries().size(), 1u);
    // Taken before the sink is attached, to show below that attaching leaves the journal as it
    // was.
    const auto journalled = adapter.journalEntries();
    listen();
    const auto second = *stack.folders.create("After", "#4F46E5", std::nullopt, std::nullopt);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][0].asEdited()->id, second.id);
    // Attaching neither hands over nor clears what was journalled earlier, and the new save
    // bypasses the journal. Entries stay until forgetJournalEntries is told to drop them.
    EXPECT_EQ(adapter.journalEntries(), journalled);
    // An empty function detaches the sink, so the update that follows is journalled again.
    adapter.attachSink({});
    stack.folders.update(second.id, "After all", "#4F46E5", std::nullopt, std::nullopt);
    EXPECT_EQ(sent.size(), 1u);
    // Entries are kept per item: one for the first folder from the start of the test, one for the
    // second folder from its rename.
    EXPECT_EQ(adapter.journalEntries().size(), 2u);
}

// Changes the journal could not take wait in memory: the engine's next scan still gets them, and once it has
// taken them in they are no longer said to be unsaved.
TEST_F(SyncLibraryAdapterTest, ChangesTheJournalCouldNotTakeStillReachTheEngine) {
    const auto journal = stack.journal();
    ASSERT_TRUE(journal.file());
    // A directory with something in it now stands where the journal file belongs, so the file can
    // be neither written nor renamed into place.
    fs::create_directories(*journal.file() / "blocker");
    const auto folder = *stack.folders.create("Acme", "#4F46E5", std::nullopt, std::nullopt);
    ASSERT_TRUE(adapter.journalRetry().problem());
    // rfind from position 0 matches a prefix, which leaves the rest of the message unchecked.
    EXPECT_EQ(adapter.journalRetry().problem()->rfind("Your changes waiting to sync could not be saved. ", 0), 0u);
    // journalEntries() includes what is still waiting in memory; nothing has reached the disk at
    // this point. The keys are lower-case ids.
    const auto entries = adapter.journalEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.begin()->first, folder.id.toLowerString());

    // A second change waits behind the first and both reach the file together.
    stack.folders.update(folder.id, "Acme Ltd", "#4F46E5", std::nullopt, std::nullopt);
    // With the blocker gone the write can succeed, but no further save triggers it: moving the
    // clock on by 5 seconds is what makes the retry due.
    fs::remove_all(*journal.file());
    clock.advance(std::chrono::seconds(5));
    EXPECT_FALSE(adapter.journalRetry().problem());
    const auto written = journal.load(clock.now());
    // The creation and the rename concern the same folder, so they end up in one entry.
    ASSERT_EQ(written.size(), 1u);
    EXPECT_TRUE(written.begin()->second.keys.count("name"));

    // Taken in by the engine while the file still refuses it: nothing waits any more.
    fs::remove(*journal.file());
    fs::create_directories(*journal.file() / "blocker");
    stack.folders.update(folder.id, "Acme", "#4F46E5", std::nullopt, std::nullopt);
    ASSERT_TRUE(adapter.journalRetry().problem());
    // The path is still blocked here, so the problem can go away only because nothing is left to
    // write.
    adapter.forgetJournalEntries({folder.id.toLowerString()});
    EXPECT_FALSE(adapter.journalRetry().problem());
    EXPECT_TRUE(adapter.journalEntries().empty());
}

TEST_F(SyncLibraryAdapterTest, JournalsOfOtherLibrariesAreMergedAndTrimmed) {
    const fs::path syncFolder = stack.paths.applicationSupport() / "Sync";
    // Each owner has a journal file of its own in the same folder; stack.journal() is the one
    // belonging to the current library.
    const auto a = SyncJournal::forOwner(syncFolder, "a"), b = SyncJournal::forOwner(syncFolder, "b");
    const Uuid shared = Uuid::random(), onlyB = Uuid::random();
    a.record({SyncLocalChange::edited(SyncKind::folder, shared, {"name"}, {}, Date{1})}, clock.now());
    b.record({SyncLocalChange::edited(SyncKind::folder, shared, {"notes"}, {}, Date{2}),
              SyncLocalChange::edited(SyncKind::folder, onlyB, {"name"}, {}, Date{2})},
             clock.now());
    stack.journal().record({SyncLocalChange::edited(SyncKind::folder, Uuid::random(), {"name"}, {}, Date{3})},
                           clock.now());
    const auto merged = adapter.mergedJournalEntries();
    // Four changes give two entries: shared occurs in both a and b and counts once, onlyB is the
    // second, and the current library's own change is left out.
    ASSERT_EQ(merged.size(), 2u);
    // a holds a single entry, so its first key is that of the shared folder.
    const auto first = a.load(clock.now()).begin()->first;
    // For an item in two journals one entry is taken whole: the result equals a's entry with
    // "name", without b's "notes" joined to it.
    EXPECT_EQ(merged.at(first), a.load(clock.now()).at(first));

    // An empty set means nothing was taken in, not that everything may go.
    adapter.forgetJournalEntries({});
    EXPECT_EQ(adapter.mergedJournalEntries().size(), 2u);
    adapter.forgetJournalEntries({first});
    // Forgetting the key trims both foreign journals. a has nothing left, so its file is gone; b
    // keeps onlyB, and the current library's journal keeps its one entry.
    EXPECT_FALSE(a.file() && fs::exists(*a.file()));
    EXPECT_EQ(b.load(clock.now()).size(), 1u);
    EXPECT_EQ(adapter.journalEntries().size(), 1u);
}

TEST_F(SyncLibraryAdapterTest, ARecordingDeletedElsewhereIsKeptWithItsAudioAndComesBackWhole) {
    auto r = recording("Standup.wav");
    r.attachmentFileNames = std::vector<std::string>{"slides.pdf"};
    stack.recordings.addIfAbsent(r);
    // The audio bytes and the exported object are taken now, because remove() deletes the file and
    // the record they come from.
    const auto bytes = test::readFile(r.localAudioURL);
    const auto value = adapter.document(SyncKind::recording, r.id)->object;

    adapter.remove(SyncKind::recording, r.id);
    EXPECT_FALSE(stack.recordings.recording(r.id));
    EXPECT_FALSE(fs::exists(r.localAudioURL));
    const auto entries = stack.removed().entries();
    ASSERT_EQ(entries.size(), 1u);
    // The audio is kept under the removed list's own directory, by the name in its entry, so a
    // deletion from another device does not destroy it.
    EXPECT_EQ(test::readFile(stack.removed().audioDirectory() / *entries[0].audioFile), bytes);

    // The same recording comes back from another device.
    auto pulled = value;
    // A changed title tells the two sources apart: the fields must come from the pulled object,
    // the audio from the kept copy.
    pulled["title"] = "Standup, renamed";
    adapter.apply(SyncKind::recording, r.id, pulled);
    const auto* back = stack.recordings.recording(r.id);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->title, "Standup, renamed");
    // The restored file may have another name than before; what counts is that it lies in the
    // recordings folder.
    EXPECT_TRUE(isInsideFolder(back->localAudioURL, stack.paths.recordings()));
    EXPECT_EQ(test::readFile(back->localAudioURL), bytes);
    EXPECT_EQ(back->fileSizeBytes, static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(back->attachmentFileNames, r.attachmentFileNames);
    // Once restored, the entry has to leave the list, or the recording would be both present and
    // removed.
    EXPECT_TRUE(stack.removed().entries().empty());
}

TEST_F(SyncLibraryAdapterTest, FoldersComeBackUnderTheirIdAndLeaveTheRemovedList) {
    const auto folder = *stack.folders.create("Acme", "#4F46E5", std::nullopt, std::nullopt);
    auto value = adapter.document(SyncKind::folder, folder.id)->object;
    adapter.remove(SyncKind::folder, folder.id);
    EXPECT_FALSE(stack.folders.folder(folder.id));
    ASSERT_EQ(stack.removed().entries().size(), 1u);
    // Without "id" in the object, the folder has to take its identity from the argument of
    // apply().
    value.erase("id");
    adapter.apply(SyncKind::folder, folder.id, value);
    EXPECT_EQ(stack.folders.folder(folder.id)->name, "Acme");
    EXPECT_TRUE(stack.removed().entries().empty());

    auto broken = value;
    broken.erase("name");
    // A folder without a name is refused before anything is stored: the count stays at 1, the
    // folder restored above.
    EXPECT_ANY_THROW(adapter.apply(SyncKind::folder, Uuid::random(), broken));
    EXPECT_EQ(stack.folders.folders().size(), 1u);
}

TEST_F(SyncLibraryAdapterTest, SettingsChangesAreSentOnceAndAppliedItemsAreNotEchoed) {
    listen();
    stack.settings.setCustomWords({"Acme", "Zed"});
    main.drain();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].size(), 1u);
    // The list was empty before, so both words count as joined.
    EXPECT_EQ(sent[0][0].asSetEdited()->added, (std::set<std::string>{"Acme", "Zed"}));
    EXPECT_EQ(adapter.librarySettingsUpdatedAt(), clock.now());

    stack.settings.setCustomWords({"Zed", "Acme"});
    main.drain();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1][0].asEdited()->keys, std::set<std::string>{"customWords"});

    // A pulled item with an old template name and another word: written, not sent back.
    clock.advance(std::chrono::seconds(10));
    auto pulled = adapter.currentSettings();
    pulled.customWords.push_back("Pulled");
    pulled.defaultTheme = "General";
    pulled.pocketDeviceNickname = " Desk card ";
    adapter.apply(SyncKind::library, kLibrary, pulled.object());
    main.drain();
    EXPECT_EQ(sent.size(), 2u);
    EXPECT_EQ(stack.settings.customWords(), pulled.customWords);
    // An old template name is translated on the way in, so the stored theme is the current name
    // and not the text that was pulled.
    EXPECT_EQ(stack.settings.defaultTheme(), TemplateNames::current("General"));
    EXPECT_EQ(stack.settings.pocketDeviceNickname(), " Desk card ");
    // Still the time of the last local change: applying a pulled item must not make the settings
    // look newly edited here.
    EXPECT_EQ(adapter.librarySettingsUpdatedAt(), clock.now().adding(-10));

    JSONValue::Object missing = pulled.object();
    // An object lacking a required member is refused as a whole.
    missing.erase("templates");
    EXPECT_ANY_THROW(adapter.apply(SyncKind::library, kLibrary, missing));
    // The empty object would be refused for the real library id, so passing without an exception
    // shows that a foreign id is ignored before the object is read.
    adapter.apply(SyncKind::library, Uuid::random(), JSONValue::Object{});
}

// A long word list changed by a word or a few is told to sync as the words
// that joined and left it; a list whose words only moved or repeat is an edit
// of the list. The same is recorded while nobody listens.
TEST_F(SyncLibraryAdapterTest, AWordListChangeIsToldAsTheWordsThatJoinedAndLeft) {
    std::vector<std::string> base;
    // The words run from w10000 to w11999, so a word's number is its index plus 10000: index 1000
    // holds w11000. The expected values below rely on it.
    for (int i = 0; i < 2000; ++i) base.push_back("w" + std::to_string(10000 + i));
    // Edits a fresh copy of base, so the cases do not build on one another.
    const auto with = [&](const std::function<void(std::vector<std::string>&)>& edit) {
        std::vector<std::string> words = base;
        edit(words);
        return words;
    };
    std::set<std::string> firstTwenty, newTwenty;
    for (int i = 0; i < 20; ++i) {
        firstTwenty.insert(base[std::size_t(i)]);
        newTwenty.insert("n" + std::to_string(i));
    }
    using Words = std::set<std::string>;
    const auto words = [&](const Words& added, const Words& removed) {
        return SyncLocalChange::setEdited(SyncKind::library, kLibrary, "customWords", added, removed, clock.now());
    };
    const auto list = SyncLocalChange::edited(SyncKind::library, kLibrary, {"customWords"}, {}, clock.now());
    struct Case {
        const char* what;
        std::vector<std::string> after;
        SyncLocalChange expected;
    };
    // In the two-removal case index 1996 is erased before index 3; the other way round the first
    // erasure would shift the second, and w11997 would go instead of w11996. The last two cases
    // change no membership, so they expect the plain edit.
    const std::vector<Case> cases{
        {"added at the end", with([](auto& w) { w.push_back("Zeta"); }), words({"Zeta"}, {})},
        {"removed from the middle", with([](auto& w) { w.erase(w.begin() + 1000); }), words({}, {"w11000"})},
        {"one replaced", with([](auto& w) { w[500] = "Yoda"; }), words({"Yoda"}, {"w10500"})},
        {"two far apart removed", with([](auto& w) { w.erase(w.begin() + 1996); w.erase(w.begin() + 3); }),
         words({}, {"w10003", "w11996"})},
        {"twenty replaced",
         with([](auto& w) {
             for (int i = 0; i < 20; ++i) w[std::size_t(i)] = "n" + std::to_string(i);
         }),
         words(newTwenty, firstTwenty)},
        {"moved", with([](auto& w) { std::swap(w[1], w[1998]); }), list},
        {"one there already added again", with([](auto& w) { w.push_back("w10007"); }), list},
    };
    listen();
    for (const auto& c : cases) {
        // Put back to base and drained first, then cleared, so that sent holds just the step from
        // base to the case's list.
        stack.settings.setCustomWords(base);
        main.drain();
        sent.clear();
        stack.settings.setCustomWords(c.after);
        main.drain();
        ASSERT_EQ(sent.size(), 1u) << c.what;
        EXPECT_EQ(sent[0], std::vector<SyncLocalChange>{c.expected}) << c.what;
    }

    adapter.attachSink({});
    stack.settings.setCustomWords(base);
    main.drain();
    stack.settings.setCustomWords(cases[0].after);
    main.drain();
    // Built from base again, so Zeta has to be added once more; left out, it would count as a word
    // that left.
    stack.settings.setCustomWords(with([](auto& w) {
        w.push_back("Zeta");
        w.erase(w.begin() + 1000);
    }));
    main.drain();
    const auto journal = adapter.journalEntries();
    // The changes all concern the library item, so they fold into one entry holding the added and
    // the removed words side by side.
    ASSERT_EQ(journal.size(), 1u);
    const auto& entry = journal.begin()->second;
    EXPECT_TRUE(entry.added.at("customWords").count("Zeta"));
    EXPECT_EQ(entry.removed.at("customWords").count("w11000"), 1u);
}

TEST_F(SyncLibraryAdapterTest, LibraryChangeListsFollowWhatChanged) {
    const Date now{1000};
    // Dated 50 after now, as by a device whose clock runs ahead; the other template is dated 50
    // before.
    CustomSummaryTemplate future{Uuid::random(), "Future", {}, now.adding(50)};
    CustomSummaryTemplate old{Uuid::random(), "Old", {}, now.adding(-50)};
    LibrarySettings before{{"a", "b"}, "Meeting", {future, old}, {}, {}, {}};
    struct Case {
        const char* what;
        LibrarySettings after;
        std::vector<SyncLocalChange> expected;
    };
    LibrarySettings added = before, reordered = before, removed = before, both = before, blank = before;
    added.customWords.push_back("c");
    reordered.customWords = {"b", "a"};
    removed.templates.clear();
    // The name changes but the date does not, so the edit must be found by content. The id is
    // still there, so no removal is expected.
    both.templates[1].name = "Edited";
    both.customWords.push_back("c");
    // A removal is dated now, or just past the template's own date if that is later: old (950)
    // gets 1000, future (1050) gets 1050.001. Dated 1000, the removal of future would be older
    // than the template it removes. With two changes, the templates come before the words.
    const std::vector<Case> cases{
        {"word added", added, {SyncLocalChange::setEdited(SyncKind::library, kLibrary, "customWords", {"c"}, {}, now)}},
        {"reordered", reordered, {SyncLocalChange::edited(SyncKind::library, kLibrary, {"customWords"}, {}, now)}},
        {"templates removed",
         removed,
         {SyncLocalChange::edited(SyncKind::library, kLibrary, {"templates"},
                                  {{"templates", {{future.id, now.adding(50.001)}, {old.id, now}}}}, now)}},
        {"template edited and word added",
         both,
         {SyncLocalChange::edited(SyncKind::library, kLibrary, {"templates"}, {}, now),
          SyncLocalChange::setEdited(SyncKind::library, kLibrary, "customWords", {"c"}, {}, now)}},
        {"nothing", blank, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SyncLibraryAdapter::libraryChanges(before, before.object(), c.after, c.after.object(), now),
                  c.expected)
            << c.what;
}

TEST_F(SyncLibraryAdapterTest, BlankNicknamesStayHomeAndSpacedOnesTravelWhole) {
    for (const auto& [nickname, expected] : std::vector<std::pair<std::string, std::optional<std::string>>>{
             {"   ", std::nullopt}, {"", std::nullopt}, {" Desk ", " Desk "}}) {
        stack.settings.setPocketDeviceNickname(nickname);
        // Spaces matter only for deciding whether the name is blank; a name with other characters
        // is passed on untrimmed. No drain is needed, as currentSettings() reads the stored value
        // directly.
        EXPECT_EQ(adapter.currentSettings().pocketDeviceNickname, expected) << "'" << nickname << "'";
    }
}

TEST_F(SyncLibraryAdapterTest, RememberedCardsAreSharedOnceWhenAnEngineFirstListens) {
    listen();
    EXPECT_TRUE(sent.empty());
    // With no cards there is nothing to share, and the flag stays unset, so cards remembered later
    // can still be shared at an attach.
    EXPECT_FALSE(stack.defaults.boolean(SyncLibraryAdapter::cardsSharedKey));
    adapter.attachSink({});
    stack.cards.rememberAcceptedKey("00112233445566778899AABBCCDDEEFF", std::string("Pocket-1234"));
    main.drain(); // journalled while no engine listens
    // Drops whatever was collected so far, so the count after the next attach is that attach's
    // own.
    sent.clear();
    // As if the cards were remembered before sync: the first attach shares them.
    stack.defaults.remove(SyncLibraryAdapter::cardsSharedKey);
    listen();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][0].asEdited()->keys, std::set<std::string>{"pocketCards"});
    EXPECT_EQ(stack.defaults.boolean(SyncLibraryAdapter::cardsSharedKey), true);
    // The flag is set now, so attaching again sends nothing more.
    listen();
    EXPECT_EQ(sent.size(), 1u);
}

} // namespace
} // namespace nembit
