/*
 * Drives a seeded random walk over three sync stacks and then checks that they agree. One
 * generator picks the computer and the action for a step; the action helpers edit that computer's
 * stores directly and record in per-computer sets what its user had or deleted. After a step the
 * test notes what is held and waits for the engines to go idle, so the next step starts from rest.
 * Once the final rounds go quiet, the sets are checked against the libraries and the set-aside
 * stores: an item that vanished from a computer must be kept aside there unless its own user
 * deleted it.
 */
#include "library/sync/SyncCoding.h"
#include "support/AudioFixtures.h"
#include "support/SyncStackComputer.h"

#include <gtest/gtest.h>

#include <random>

namespace nembit {
namespace {

namespace fs = std::filesystem;
using Computer = test::SyncStackComputer;

// Three computers, each built as the app builds it, make, rename, note and
// delete recordings (with their audio), give them to-dos, speakers and
// highlights, make, rename and delete folders, chat, change custom words and
// templates, and restore what sync set aside, while syncing through one
// service whose knobs are on (small pages, failures, a write held while the
// same recording is edited elsewhere, one history loss). Then the knobs go
// off and passes run round-robin until a round sends nothing.
class SyncFullStackConvergence : public ::testing::TestWithParam<unsigned> {
protected:
    // Declared before the computers that are built on it, so it outlives them: members are
    // destroyed in reverse order.
    test::SyncEngineRig rig;
    std::vector<std::unique_ptr<Computer>> computers;
    // pick draws from this one generator, so adding, dropping or reordering a pick changes what
    // follows for a given seed. Uuid::random does not use it, so ids may differ between replays.
    std::mt19937 random{GetParam()};
    // Per computer: items it held at some point, items its user deleted, and
    // recordings whose audio it has (in the library or set aside).
    std::vector<std::set<Uuid>> heldOnce{3}, deletedHere{3}, audioHere{3};

    // Engines are stopped first and then waited for while the rig and the computers still exist,
    // since this body finishes before the members are destroyed. A test that returns early on a
    // fatal assertion is cleaned up here too.
    ~SyncFullStackConvergence() override {
        for (auto& c : computers) c->engine->stop();
        rig.main.executor().drainUntil([&] { return !syncing(); });
    }

    // Gives 0 to n - 1, so n must be at least 1; callers rule out an empty list before picking
    // from it.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }
    std::string word() { return "w" + std::to_string(pick(6)); }

    bool syncing() const {
        for (const auto& c : computers)
            if (c->engine->isSyncing()) return true;
        return false;
    }
    bool settle() {
        rig.main.drain();
        return rig.main.executor().drainUntil([&] { return !syncing(); }, std::chrono::seconds(60));
    }
    // Waits for the callback and for the engine to report idle, as either alone may come first.
    // The result says that the pass ended in time, not that its requests succeeded, so a pass with
    // an injected 500 can still be asserted.
    bool pass(Computer& c) {
        bool done = false;
        rig.main.drain(); // settings notices first
        c.engine->syncNow([&] { done = true; });
        return rig.main.executor().drainUntil([&] { return done && !c.engine->isSyncing(); },
                                              std::chrono::seconds(60));
    }
    void advance(int ms) {
        for (auto& c : computers) c->clock.advance(std::chrono::milliseconds(ms));
    }
    // Adds to the sets and never removes, so an item that has since vanished is still remembered
    // for the final check.
    void noteHeld() {
        for (int i = 0; i < 3; ++i) {
            auto& s = computers[i]->stack;
            for (const auto& r : s.recordings.recordings()) heldOnce[i].insert(r.id);
            for (const auto& f : s.folders.folders()) heldOnce[i].insert(f.id);
            for (const auto& c : s.chats.conversations()) heldOnce[i].insert(c.id);
        }
    }
    // The pointer leads into the store's own list, so callers copy the id out before they change
    // the store.
    const AudioRecordingSession* anyRecording(Computer& c) {
        const auto& all = c.stack.recordings.recordings();
        return all.empty() ? nullptr : &all[std::size_t(pick(int(all.size())))];
    }

    void makeRecording(int i) {
        auto& s = computers[i]->stack;
        AudioRecordingSession r;
        r.id = Uuid::random();
        r.title = "Meeting " + std::to_string(pick(1000));
        r.createdAt = computers[i]->clock.now();
        r.localAudioURL = s.paths.recordings() / ("meeting-" + r.id.toString().substr(0, 8) + ".wav");
        // The file has to be written before its size is read and the record is added.
        test::writeWav(r.localAudioURL, test::sineSamples(16000, 800, 1, 0.5), 16000, 1);
        r.fileSizeBytes = static_cast<std::int64_t>(fs::file_size(r.localAudioURL));
        ASSERT_TRUE(s.recordings.add(r));
        audioHere[i].insert(r.id);
    }

    // Values 0 to 4 of how change a field and other values delete. The step loop passes pick(7),
    // so 5 and 6 give deletion a 2 in 7 chance, while the relaunch step passes pick(5) and cannot
    // delete. With no recording to edit, one is made instead.
    void editRecording(int i, int how) {
        auto& s = computers[i]->stack;
        const auto* r = anyRecording(*computers[i]);
        if (!r) return makeRecording(i);
        const Uuid id = r->id;
        const Date now = computers[i]->clock.now();
        switch (how) {
        case 0: s.recordings.modify(id, [&](auto& x) { x.title = "Renamed " + std::to_string(pick(1000)); }); break;
        case 1: s.recordings.modify(id, [&](auto& x) { x.userNotes = "Notes " + std::to_string(pick(1000)); }); break;
        case 2:
            s.recordings.modify(id, [&](auto& x) {
                auto items = x.actionItems.value_or(std::vector<ActionItem>{});
                // An empty list goes straight to adding without a coin flip, since there is
                // nothing to pick for removal.
                if (!items.empty() && pick(2)) items.erase(items.begin() + pick(int(items.size())));
                else items.push_back({Uuid::random(), "Task " + std::to_string(pick(100)), std::nullopt,
                                      std::nullopt, false, std::nullopt, std::nullopt, std::nullopt});
                x.actionItems = std::move(items);
            });
            break;
        case 3:
            s.recordings.modify(id, [&](auto& x) {
                auto segments = x.speakerSegments.value_or(std::vector<SpeakerSegment>{});
                // Renames the speaker of one segment or adds a segment. A new one starts at 0 to
                // 59 and ends at 60 to 119, so even the closest draws, 59 and 0, give 59 to 60 and
                // the end stays after the start.
                if (!segments.empty() && pick(2))
                    segments[std::size_t(pick(int(segments.size())))].speakerName = "Speaker " + word();
                else
                    segments.push_back(SpeakerSegment::make(Uuid::random(), "Speaker " + word(), std::nullopt,
                                                            double(pick(60)), double(60 + pick(60)), "Words"));
                x.speakerSegments = std::move(segments);
            });
            break;
        case 4:
            s.recordings.modify(id, [&](auto& x) {
                auto marks = x.highlights.value_or(std::vector<HighlightMoment>{});
                marks.push_back({Uuid::random(), double(pick(100)), "Mark " + word(), now, std::nullopt});
                x.highlights = std::move(marks);
            });
            break;
        default:
            ASSERT_TRUE(s.recordings.deleteRecording(id));
            // A deletion by this computer's own user owes nothing later: the final checks then
            // look neither for a copy set aside nor for the audio.
            deletedHere[i].insert(id);
            audioHere[i].erase(id);
            break;
        }
    }

    void editFolder(int i) {
        auto& s = computers[i]->stack;
        const auto& all = s.folders.folders();
        if (all.empty() || pick(3) == 0) {
            s.folders.create("Client " + std::to_string(pick(100)), "#4F46E5", std::nullopt,
                             std::vector<std::string>{word()});
            return;
        }
        // Copied rather than referenced, because f.id is still read after deleteFolder has changed
        // the list.
        const auto f = all[std::size_t(pick(int(all.size())))];
        if (pick(4) == 0) {
            s.folders.deleteFolder(f.id);
            deletedHere[i].insert(f.id);
            return;
        }
        s.folders.update(f.id, "Client " + std::to_string(pick(100)), f.colourHex, f.notes,
                         std::vector<std::string>{word(), word()});
    }

    void editSettings(int i) {
        auto& s = computers[i]->stack;
        if (pick(2)) {
            s.settings.setCustomWords({"Nembit", word()});
            return;
        }
        CustomSummaryTemplate t;
        const auto& all = s.templates.templates();
        // A fresh id adds a template; an existing one makes the save land on a template that other
        // computers may also be changing.
        t.id = all.empty() || pick(2) ? Uuid::random() : all[std::size_t(pick(int(all.size())))].id;
        t.name = "Template " + word();
        t.sections = {{Uuid::random(), "Decisions", "List the decisions."}};
        s.templates.save(t);
    }

    void chat(int i) {
        auto& s = computers[i]->stack;
        const auto& all = s.chats.conversations();
        const Date now = computers[i]->clock.now();
        if (!all.empty() && pick(2)) {
            auto c = all[std::size_t(pick(int(all.size())))];
            c.messages.push_back(ChatMessage{Uuid::random(), ChatMessage::MessageSender::user, "More " + word(), now, {}});
            s.chats.upsert(c.id, std::nullopt, c.messages);
            return;
        }
        s.chats.upsert(Uuid::random(), std::nullopt,
                       {ChatMessage{Uuid::random(), ChatMessage::MessageSender::user, "What was decided?", now, {}}});
    }

    // Brings back a recording that sync set aside here, with its audio.
    void restore(int i) {
        auto& s = computers[i]->stack;
        const auto removed = s.removed();
        for (const auto& entry : removed.entries()) {
            if (entry.kind != SyncKind::recording) continue;
            std::optional<AudioRecordingSession> restored;
            // The callback's result tells takeEntry whether the restore worked, while the
            // recording itself leaves through the captured variable. If either is missing, the
            // loop tries the next entry.
            const bool taken = removed.takeEntry(entry.id, [&](const SyncRemovedStore::Entry& e) {
                restored = removed.restoreRecording(e, s.paths.recordings(), std::nullopt, computers[i]->clock.now());
                return restored.has_value();
            });
            if (!taken || !restored) continue;
            s.recordings.addIfAbsent(*restored);
            // The recording is in the library again, so an earlier deletion here no longer excuses
            // its absence: if another computer removes it later, it must turn up aside.
            deletedHere[i].erase(entry.id);
            return;
        }
    }

    // Edits a recording while another computer's write of it is held at the service.
    void heldRace(int writer) {
        Computer& w = *computers[writer];
        // The other computer is the next one round, so writer 2 is paired with 0. The race needs a
        // recording that both already hold.
        Computer& other = *computers[(writer + 1) % 3];
        const auto* r = anyRecording(w);
        if (!r || !other.stack.recordings.recording(r->id)) return;
        const Uuid id = r->id;
        w.stack.recordings.modify(id, [](auto& x) { x.title = "Writer's"; });
        // The hold has to be in place before syncNow, or the write could go through before the
        // other computer makes its edit.
        rig.server().hold("PUT", "/sync/items/" + id.toLowerString());
        rig.main.drain();
        w.engine->syncNow();
        bool held = false;
        const auto start = std::chrono::steady_clock::now();
        // Alternates between running main-thread work and a 5 ms wait for the hold, so that
        // waiting does not starve the sync. Ends when the write is held, when the sync finishes
        // without reaching the hold, or after 20 seconds.
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
            rig.main.drain();
            if (rig.server().waitUntilHeld(std::chrono::milliseconds(5))) {
                held = true;
                break;
            }
            if (!w.engine->isSyncing()) break;
        }
        if (held) {
            other.stack.recordings.modify(id, [](auto& x) {
                x.title = "Other's";
                x.userNotes = "Other's notes";
            });
        }
        // Released even when nothing was caught, so that no request stays blocked while settle
        // waits.
        rig.server().release();
        ASSERT_TRUE(settle());
    }

    // Pairs in a set compare equal whatever order the adapters list their items in.
    std::set<std::pair<SyncKind, Uuid>> itemsOf(Computer& c) {
        std::set<std::pair<SyncKind, Uuid>> out;
        for (const auto& item : c.stack.adapter->items()) out.emplace(item.kind, item.id);
        return out;
    }
    // The synced value, less the name each computer gives its own audio file.
    JSONValue::Object valueOf(Computer& c, SyncKind kind, const Uuid& id) {
        auto doc = c.stack.adapter->document(kind, id);
        if (!doc) return {};
        doc->object.erase("audioFileName");
        return doc->object;
    }
};

TEST_P(SyncFullStackConvergence, ThreeComputersConverge) {
    // Seeds start at 1 but test indexes at 0, so seed 3 is replayed with the filter ending in /2.
    SCOPED_TRACE("seed " + std::to_string(GetParam()) + " (run with --gtest_filter=*/" +
                 std::to_string(GetParam() - 1) + " to replay)");
    // The clocks start 0, 3.5 and 7 seconds after the base date. advance moves them together, so
    // these gaps stay and the computers disagree about the time throughout.
    for (int i = 0; i < 3; ++i)
        computers.push_back(std::make_unique<Computer>(rig, std::string(1, char('a' + i)),
                                                       Date{800000000}.adding(i * 3.5)));
    rig.convergenceKnobsOn([this] { return computers[0]->clock.now(); });

    const int steps = 40;
    // Falls at step 15 to 34 of 40, so there are steps both before and after the loss.
    const int historyLoss = 15 + pick(20);
    for (int step = 0; step < steps; ++step) {
        const int i = pick(3);
        // Sixteen equal draws weight the actions: 0 and 1 make a recording, 2 to 5 edit one, 10 to
        // 12 run a pass, and the remaining values give one chance each to the other actions.
        const int what = pick(16);
        if (step == historyLoss) rig.loseHistory();
        if (what < 2) makeRecording(i);
        else if (what < 6) editRecording(i, pick(7));
        else if (what == 6) editFolder(i);
        else if (what == 7) editSettings(i);
        else if (what == 8) chat(i);
        else if (what == 9) restore(i);
        else if (what < 13) {
            if (pick(6) == 0) rig.server().failRequest(1 + pick(3), 500, R"({"error":"Busy"})");
            ASSERT_TRUE(pass(*computers[i]));
        } else if (what == 13) {
            advance(500 + pick(3000));
        } else if (what == 14) {
            heldRace(i);
        } else {
            // Relaunch: an edit made meanwhile goes to the journal, then is replayed.
            computers[i]->engine->stop();
            ASSERT_TRUE(settle());
            editRecording(i, pick(5));
            computers[i]->relaunch(rig);
            EXPECT_FALSE(computers[i]->engine->stateSetAside());
        }
        // A fatal assertion inside a helper returns from that helper only, so the loop has to look
        // for it here.
        if (HasFatalFailure()) return;
        noteHeld();
        ASSERT_TRUE(settle());
    }

    // A round passes a, b and c in turn. What c sends can reach a only in the next round, so one
    // round is not enough to spread a late change.
    const bool quiet = rig.roundsUntilQuiet([&] {
        for (auto& c : computers)
            if (!pass(*c)) return false;
        advance(3000);
        return settle();
    });
    ASSERT_TRUE(quiet) << "a pass failed, or passes still send after 15 rounds";

    auto& reference = *computers[0];
    const auto items = itemsOf(reference);
    // Computer 0 matches itself trivially, but it still goes through the loop for its own problem,
    // audio and set-aside checks.
    for (int i = 0; i < 3; ++i) {
        auto& c = *computers[i];
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.engine->problem()) << c.engine->problem()->text;
        EXPECT_EQ(c.engine->unreadableCount(), 0);
        // Fatal on a mismatch, because the checks below use the reference's items as this
        // computer's own.
        ASSERT_EQ(itemsOf(c), items);
        for (const auto& [kind, id] : items)
            EXPECT_EQ(SyncCoding::encode(JSONValue(valueOf(c, kind, id))),
                      SyncCoding::encode(JSONValue(valueOf(reference, kind, id))))
                << toString(kind) << " " << id.toString();
        // Sorted copies are compared, so the same words in a different order count as converged.
        auto words = c.stack.settings.customWords(), referenceWords = reference.stack.settings.customWords();
        std::sort(words.begin(), words.end());
        std::sort(referenceWords.begin(), referenceWords.end());
        EXPECT_EQ(words, referenceWords);

        // Audio this computer had lies where its record says, or aside with
        // the record's copy; what others removed was kept here.
        const auto removed = c.stack.removed();
        const auto entries = removed.entries();
        auto keptAside = [&](const Uuid& id) {
            return std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e.id == id; });
        };
        for (const auto& id : audioHere[i]) {
            if (const auto* r = c.stack.recordings.recording(id)) {
                EXPECT_TRUE(fs::exists(r->localAudioURL)) << r->title;
                continue;
            }
            const auto entry = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.id == id; });
            // Fatal, so that a missing entry is not dereferenced on the next line.
            ASSERT_NE(entry, entries.end()) << id.toString();
            ASSERT_TRUE(entry->audioFile) << id.toString();
            EXPECT_TRUE(fs::exists(removed.audioDirectory() / *entry->audioFile)) << id.toString();
        }
        for (const auto& id : heldOnce[i]) {
            const bool present = std::any_of(items.begin(), items.end(), [&](const auto& k) { return k.second == id; });
            // If b's user deleted a recording that all three held, b is excused here, while a and
            // c must each have it aside.
            if (present || deletedHere[i].count(id)) continue;
            EXPECT_TRUE(keptAside(id)) << id.toString();
        }
    }
}

// The upper bound is excluded, so this runs seeds 1 to 10.
INSTANTIATE_TEST_SUITE_P(Seeds, SyncFullStackConvergence, ::testing::Range(1u, 11u));

} // namespace
} // namespace nembit
