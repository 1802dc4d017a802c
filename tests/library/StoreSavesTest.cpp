// Every store of the user's data, on a disk that fills up: the failed save is
// said in the one list of what is not saved, the change stays in memory, and
// the store writes it by itself once there is room.

#include "base/Executor.h"
#include "base/SaveProblems.h"
#include "base/SettingsFileRetry.h"
#include "support/FullDisk.h"
#include "support/SyncLibraryStack.h"
#include "support/TempDir.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fstream>

namespace nembit {
namespace {

namespace fs = std::filesystem;

// Fills the file system under `folder` to the last block.
void fillUp(const fs::path& folder) {
    // Opened for appending, so bytes already in the file stay and go on taking up room.
    std::ofstream filler(folder / "filler", std::ios::binary | std::ios::app);
    const std::string block(4096, 'x');
    // Flushing after each block brings a failed write to light at once instead of leaving it in
    // the stream's buffer; that failure ends the loop.
    while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
    }
}

// Fixed once for the whole run, so the function that makes a change and the one that looks for it
// on disk name the same item.
const Uuid kChat = Uuid::random();
const Uuid kTemplate = Uuid::random();
const Uuid kRecording = Uuid::random();

// One running library on the given folder, with time and the main executor moved by hand. It
// gathers the retries of the stores, the settings file and the sync journal into one list of
// problems.
struct Library {
    explicit Library(const fs::path& root) : stack(root, clock, main), settingsFile(stack.defaults, clock, main) {
        for (SaveRetry* retry : {&stack.recordings.saveRetry(), &stack.folders.saveRetry(), &stack.chats.saveRetry(),
                                 &settingsFile.saveRetry(), &stack.adapter->journalRetry()})
            unsaved.watch(*retry);
    }
    // What the stores and the settings' writer have to tell has been told.
    void settle() {
        // The flush comes first, so that whatever the settings write posts to the main executor is
        // run by the drain after it.
        stack.defaults.flush();
        main.drain();
    }
    // Goes second by second and settles after each, so a retry that sets its next attempt during
    // one step can be reached by a later one. A single long jump would not give it those turns.
    void wait(int seconds) {
        for (int i = 0; i < seconds; ++i) {
            clock.advance(std::chrono::seconds(1));
            settle();
        }
    }

    // The order of these members matters: the stack is built from the clock and the executor, the
    // settings retry from the stack's defaults, and the list of problems watches retries that must
    // already exist.
    FakeClock clock;
    ManualExecutor main;
    test::SyncLibraryStack stack;
    SettingsFileRetry settingsFile;
    SaveProblems unsaved;
};

struct Store {
    const char* name;
    // The start of what the list says while it cannot be written.
    const char* said;
    // Takes the stack alone, while retry takes the whole Library, because the settings file's
    // retry lives outside the stack.
    std::function<void(test::SyncLibraryStack&)> change;
    std::function<SaveRetry&(Library&)> retry;
    // Whether the change is on disk, read by a store of its own.
    std::function<bool(const fs::path& root)> written;
};

const Store kStores[] = {
    {"recordings", "Your library could not be saved: the disk is full.",
     [](test::SyncLibraryStack& s) {
         AudioRecordingSession r;
         r.id = kRecording;
         r.title = "Standup";
         r.createdAt = Date{800000000.0};
         r.sourceDeviceName = "Microphone";
         r.localAudioURL = s.paths.recordings() / "Standup.wav";
         r.category = "Meeting";
         s.recordings.add(r);
     },
     [](Library& l) -> SaveRetry& { return l.stack.recordings.saveRetry(); },
     [](const fs::path& root) {
         UserDefaults defaults{fs::path()};
         FakeClock clock;
         // The pointer belongs to a temporary store, so it is compared with null before that store
         // is gone and never kept.
         return RecordingStore(AppPaths::underRoot(root), clock, defaults).recording(kRecording) != nullptr;
     }},
    {"client folders", "Your client folders could not be saved: the disk is full.",
     [](test::SyncLibraryStack& s) { s.folders.create("Acme", "#4F46E5", std::nullopt, std::nullopt); },
     [](Library& l) -> SaveRetry& { return l.stack.folders.saveRetry(); },
     [](const fs::path& root) {
         FakeClock clock;
         const ClientFolderStore folders(AppPaths::underRoot(root).documents() / ClientFolderStore::kFileName, clock);
         // Both count and name are checked, so a folder written twice fails too.
         return folders.folders().size() == 1 && folders.folders()[0].name == "Acme";
     }},
    {"Ask chats", "Your Ask chats could not be saved: the disk is full.",
     [](test::SyncLibraryStack& s) {
         s.chats.upsert(kChat, std::nullopt,
                        {ChatMessage{Uuid::random(), ChatMessage::MessageSender::user, "What did we agree?",
                                     Date{800000000.0}, std::nullopt}});
     },
     [](Library& l) -> SaveRetry& { return l.stack.chats.saveRetry(); },
     [](const fs::path& root) {
         FakeClock clock;
         return LibraryChatStore(AppPaths::underRoot(root).documents() / LibraryChatStore::kFileName, clock)
             .conversation(kChat)
             .has_value();
     }},
    {"settings", "Your settings could not be saved: the disk is full.",
     [](test::SyncLibraryStack& s) { s.settings.setSummaryLanguage("English (United Kingdom)"); },
     [](Library& l) -> SaveRetry& { return l.settingsFile.saveRetry(); },
     [](const fs::path& root) {
         return UserDefaults(AppPaths::underRoot(root).userDefaultsFile()).string("summaryLanguage") ==
                "English (United Kingdom)";
     }},
    // Kept in the settings file, and said with it.
    {"custom templates", "Your settings could not be saved: the disk is full.",
     [](test::SyncLibraryStack& s) { s.templates.save({kTemplate, "Retro", {}, std::nullopt}); },
     [](Library& l) -> SaveRetry& { return l.settingsFile.saveRetry(); },
     [](const fs::path& root) {
         // Read straight from the settings file, which is why this row waits on the same retry as
         // the settings row.
         const auto saved = CustomSummaryTemplateStore::loadAll(UserDefaults(AppPaths::underRoot(root).userDefaultsFile()));
         return saved.size() == 1 && saved[0].id == kTemplate;
     }},
    // A change made while no sync engine listens goes to the journal.
    {"sync journal", "Your changes waiting to sync could not be saved: the disk is full.",
     [](test::SyncLibraryStack& s) { s.folders.create("Acme", "#4F46E5", std::nullopt, std::nullopt); },
     [](Library& l) -> SaveRetry& { return l.stack.adapter->journalRetry(); },
     [](const fs::path& root) {
         const auto entries = SyncJournal::forOwner(AppPaths::underRoot(root).applicationSupport() / "Sync", "owner")
                                  .load(Date{800000000.0});
         // The count is tested before begin() is dereferenced, since an empty journal has no first
         // entry. The change is the same as in the client folders row, but here the journal's own
         // file must hold it.
         return entries.size() == 1 && entries.begin()->second.kind == SyncKind::folder;
     }},
};

TEST(StoreSaves, AFullDiskIsSaidAndEachStoreWritesOnceThereIsRoom) {
    for (const Store& store : kStores) {
        SCOPED_TRACE(store.name);
        test::TempDir dir;
        const fs::path disk = dir / "disk";
        fs::create_directories(disk);
        // Each step adds a word to one string, so the single comparison at the end checks both the
        // outcomes and their order.
        const auto said = test::onFullDisk(disk, [&] {
            std::string out;
            fs::remove(disk / "filler");
            Library library(disk);
            // The library starts and settles while there is still room, so the failure seen later
            // comes from the change and not from starting up.
            library.settle();
            fillUp(disk);

            store.change(library.stack);
            library.settle();
            const auto problem = store.retry(library).problem().value_or("none");
            // rfind from position 0 tests for a prefix. Any other message, or "none", is put into
            // the result so that a failing run shows what was said.
            out += problem.rfind(store.said, 0) == 0 ? "said;" : "said: " + problem + ";";
            const auto listed = library.unsaved.sentences();
            // The list must hold the very sentence the store's own retry gives, not just one that
            // begins alike.
            out += std::find(listed.begin(), listed.end(), problem) != listed.end() ? "listed;" : "not listed;";
            // No room yet: it waits, and nothing is written over.
            library.wait(10);
            out += store.written(disk) ? "written early;" : "waits;";

            fs::remove(disk / "filler");
            // Nothing changes the store again after room is made; three seconds of clock time must
            // be enough for its own retry to write.
            library.wait(3);
            out += store.retry(library).problem() ? "still said;" : "cleared;";
            out += store.written(disk) ? "written" : "not written";
            return out;
        });
        // Skips the rest of the stores as well, and has to come before the result is dereferenced.
        if (!said) GTEST_SKIP() << "no mount namespace here to make a full disk in";
        EXPECT_EQ(*said, "said;listed;waits;cleared;written");
    }
}

} // namespace
} // namespace nembit
