#include "support/SyncEngineRig.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include "library/sync/SyncCoding.h"

namespace nembit {
namespace {

using test::SyncComputer;
using test::SyncEngineRig;

// Three computers edit, delete and restore items while syncing through one
// service whose knobs are on (small pages, failures, a request held while the
// same item is edited elsewhere, one history loss); then the knobs go off and
// passes run round-robin until a round sends nothing. Every library must hold
// the same documents. With a flaky service, item reads are also answered by a
// captive portal, the feed goes back or never ends, and items are edited
// while a resync asks the service for them: no edit made during a resync is
// lost.
class SyncConvergence : public ::testing::TestWithParam<unsigned> {
protected:
    SyncEngineRig rig;
    ~SyncConvergence() override { rig.finish(); }
    std::vector<std::unique_ptr<SyncComputer>> computers;
    std::mt19937 random{GetParam()};
    std::vector<std::pair<SyncKind, Uuid>> known;
    std::vector<std::set<Uuid>> deletedHere{3}, heldOnce{3};
    // Notes written while a resync ran, by item, and the items ever deleted:
    // a deletion that reaches the service after a note rightly takes it along.
    std::map<Uuid, std::set<std::string>> resyncNotes;
    std::set<Uuid> deletedEver;
    int notes = 0;

    // Engines read at most this many pages a pass, so a feed that never ends costs little.
    static SyncEngine::Options bounded() {
        SyncEngine::Options options;
        options.maxPagesPerPass = 40;
        return options;
    }
    void relaunch(int i) {
        rig.restart(*computers[i], bounded());
        computers[i]->engine->scanLibrary();
    }

    // The service's and every computer's view of one item, for a failure's message.
    std::string describe(const std::string& key) {
        std::string line = " " + key;
        if (const auto stored = rig.server().item(rig.accountId, key))
            line += " server rev " + std::to_string(stored->revision) + (stored->deleted ? " deleted" : "");
        for (const auto& c : computers) {
            const auto it = c->engine->state().items.find(key);
            if (it == c->engine->state().items.end()) {
                line += " | " + c->name + " none";
                continue;
            }
            const auto& st = it->second;
            const std::pair<SyncKind, Uuid> doc{st.kind, *Uuid::parse(key)};
            line += " | " + c->name + " rev " + std::to_string(st.revision) + " dirty " + std::to_string(st.dirty) +
                    " del " + std::to_string(bool(st.deletedAt)) + " dos " + std::to_string(st.deletedOnServer) +
                    " aside " + std::to_string(c->library->setAside().count(doc));
            for (const auto& [field, at] : st.stamps) line += " " + field + "@" + SyncCoding::dateString(at);
            if (const auto d = c->library->documents().find(doc); d != c->library->documents().end())
                line += " doc " + SyncCoding::encode(JSONValue(d->second.object));
        }
        return line;
    }

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }

    bool settle() {
        return rig.main.executor().drainUntil(
            [&] {
                for (const auto& c : computers)
                    if (c->engine->isSyncing()) return false;
                return true;
            },
            std::chrono::seconds(60));
    }
    void noteHeld() {
        for (int i = 0; i < 3; ++i)
            for (const auto& [key, doc] : computers[i]->library->documents()) heldOnce[i].insert(key.second);
    }
    void advance(int ms) {
        for (auto& c : computers) c->clock.advance(std::chrono::milliseconds(ms));
    }
    std::optional<std::pair<SyncKind, Uuid>> existing(SyncComputer& c) {
        const auto& docs = c.library->documents();
        if (docs.empty()) return std::nullopt;
        auto it = docs.begin();
        std::advance(it, pick(int(docs.size())));
        return it->first;
    }

    void edit(int i) {
        SyncComputer& c = *computers[i];
        auto& lib = *c.library;
        const int op = pick(10);
        if (op == 0 || known.empty()) {
            const auto kind = pick(2) ? SyncKind::recording : SyncKind::folder;
            const Uuid id = Uuid::random();
            known.emplace_back(kind, id);
            lib.setField(kind, id, "title", "New " + std::to_string(pick(1000)));
            return;
        }
        const auto target = existing(c);
        if (op == 9) {
            // Bring back something removed here or elsewhere.
            if (!lib.setAside().empty()) {
                auto it = lib.setAside().begin();
                std::advance(it, pick(int(lib.setAside().size())));
                const auto key = it->first;
                lib.restore(key.first, key.second);
                deletedHere[i].erase(key.second);
            }
            return;
        }
        if (!target) return;
        const auto [kind, id] = *target;
        switch (op) {
        case 1:
        case 2: lib.setField(kind, id, pick(2) ? "title" : "notes", "Text " + std::to_string(pick(1000))); break;
        case 3:
        case 4:
            if (kind == SyncKind::recording) {
                lib.putElement(kind, id, "actionItems", Uuid::random(), "Task " + std::to_string(pick(100)));
            } else {
                lib.addWord(kind, id, "customWords", "w" + std::to_string(pick(8)));
            }
            break;
        case 5:
        case 6:
            if (kind == SyncKind::recording) {
                const auto doc = lib.document(kind, id);
                const auto it = doc->object.find("actionItems");
                if (it != doc->object.end() && it->second.array() && !it->second.array()->empty()) {
                    const auto& list = *it->second.array();
                    const auto& element = list[std::size_t(pick(int(list.size())))];
                    const Uuid elementId = *Uuid::parse(*element.object()->at("id").string());
                    if (op == 5) lib.removeElement(kind, id, "actionItems", elementId);
                    else lib.putElement(kind, id, "actionItems", elementId, "Edited " + std::to_string(pick(100)));
                }
            } else {
                lib.removeWord(kind, id, "customWords", "w" + std::to_string(pick(8)));
            }
            break;
        case 7:
            lib.deleteItem(kind, id);
            deletedHere[i].insert(id);
            deletedEver.insert(id);
            break;
        default: break;
        }
    }

    // Starts a pass and waits until the service holds the request it was told
    // to, or the pass ends without one.
    bool passUntilHeld(SyncComputer& c) {
        c.engine->syncNow();
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
            rig.drain();
            if (rig.server().waitUntilHeld(std::chrono::milliseconds(5))) return true;
            if (!c.engine->isSyncing()) return false;
        }
        return false;
    }

    // Edits one item while another computer's write of it is held at the service.
    void heldRace(int writer) {
        SyncComputer& w = *computers[writer];
        SyncComputer& other = *computers[(writer + 1) % 3];
        const auto target = existing(w);
        if (!target || !other.library->documents().count(*target)) return;
        w.library->setField(target->first, target->second, "title", "Writer's");
        rig.server().hold("PUT", "/sync/items/" + target->second.toLowerString());
        const bool held = passUntilHeld(w);
        if (!held) {
            rig.server().release();
            ASSERT_TRUE(settle());
            return;
        }
        other.library->setField(target->first, target->second, "title", "Other's");
        other.library->setField(target->first, target->second, "notes", "Other's notes");
        rig.server().release();
        ASSERT_TRUE(settle());
    }

    // A resync reads the feed again from its start and asks the service for
    // what it did not see; while one item read is held, an item is edited
    // here. The edit must survive the resync's sweep.
    void editDuringResync(int i) {
        SyncComputer& c = *computers[i];
        const auto target = existing(c);
        if (!target) return;
        c.engine->state().resyncSeen = std::set<std::string>{};
        c.engine->state().cursor = 0;
        rig.server().hold("GET", "/sync/items/");
        const bool held = passUntilHeld(c);
        const std::string note = "Noted during a resync " + std::to_string(++notes);
        if (held && c.library->documents().count(*target)) {
            // Later than anything before it: a deletion at the very same instant would win.
            c.clock.advance(std::chrono::milliseconds(1));
            c.library->setField(target->first, target->second, "resyncNote", note);
            resyncNotes[target->second].insert(note);
        }
        rig.server().release();
        ASSERT_TRUE(settle());
        if (resyncNotes.count(target->second) && resyncNotes[target->second].count(note)) {
            EXPECT_TRUE(c.library->documents().count(*target)) << "swept with an edit" << describe(target->second.toLowerString());
        }
    }

    // One pass against a service that misbehaves in one of three ways.
    void flakyPass(int i) {
        switch (pick(3)) {
        case 0: rig.server().answerItemsWithPortal(1 + pick(2)); break;
        case 1: rig.server().setReportedLatest(0); break;
        default: rig.server().setEndlessFeed(true); break;
        }
        ASSERT_TRUE(rig.pass(*computers[i]));
        rig.server().answerItemsWithPortal(0);
        rig.server().setReportedLatest(std::nullopt);
        rig.server().setEndlessFeed(false);
    }

    void run(bool flaky);
};

void SyncConvergence::run(bool flaky) {
    SCOPED_TRACE("seed " + std::to_string(GetParam()) + (flaky ? ", flaky service" : ""));
    for (int i = 0; i < 3; ++i) {
        computers.push_back(rig.computer(std::string(1, char('a' + i)), Date{800000000}.adding(i * 3.5)));
        if (flaky) rig.restart(*computers.back(), bounded());
        computers.back()->engine->scanLibrary();
    }
    rig.convergenceKnobsOn([this] { return computers[0]->clock.now(); });

    const int steps = 50;
    const int historyLoss = 20 + pick(30);
    for (int step = 0; step < steps; ++step) {
        const int i = pick(3);
        const int what = pick(flaky ? 15 : 12);
        if (step == historyLoss) rig.loseHistory();
        if (what < 6) {
            edit(i);
        } else if (what < 9) {
            if (pick(6) == 0) rig.server().failRequest(1 + pick(3), 500, R"({"error":"Busy"})");
            ASSERT_TRUE(rig.pass(*computers[i]));
        } else if (what == 9) {
            advance(500 + pick(3000));
            ASSERT_TRUE(settle());
        } else if (what == 10) {
            heldRace(i);
        } else if (what == 11) {
            // Relaunch: edits made meanwhile go to the journal, then are replayed.
            computers[i]->engine->stop();
            edit(i);
            if (flaky) {
                relaunch(i);
            } else {
                rig.restart(*computers[i]);
                computers[i]->engine->scanLibrary();
            }
        } else if (what < 14) {
            flakyPass(i);
        } else {
            editDuringResync(i);
        }
        noteHeld();
        ASSERT_TRUE(settle());
    }

    const bool quiet = rig.roundsUntilQuiet([&] {
        for (auto& c : computers)
            if (!rig.pass(*c)) return false;
        advance(3000);
        return settle();
    });
    if (!quiet) {
        for (const auto& r : rig.server().requests())
            if (r.method == "PUT" || r.method == "DELETE")
                ADD_FAILURE() << r.method << " " << r.path << " if " << r.ifMatch
                              << describe(r.path.substr(r.path.rfind('/') + 1));
    }
    ASSERT_TRUE(quiet) << "a pass failed, or passes still send after 15 rounds";

    const auto& reference = computers[0]->library->documents();
    for (int i = 0; i < 3; ++i) {
        const auto& c = *computers[i];
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.engine->problem()) << int(c.engine->problem()->which) << " " << c.engine->problem()->text;
        EXPECT_EQ(c.engine->unreadableCount(), 0);
        for (const auto& [key, doc] : reference)
            if (!c.library->documents().count(key)) ADD_FAILURE() << "missing" << describe(key.second.toLowerString());
        for (const auto& [key, doc] : c.library->documents())
            if (!reference.count(key)) ADD_FAILURE() << "only here" << describe(key.second.toLowerString());
        ASSERT_EQ(c.library->documents().size(), reference.size());
        for (const auto& [key, doc] : c.library->documents()) {
            ASSERT_TRUE(reference.count(key));
            EXPECT_EQ(doc.object, reference.at(key).object) << key.second.toString();
        }
        // What this computer held and another removed was set aside here, not lost.
        for (const auto& id : heldOnce[i]) {
            const bool present = std::any_of(reference.begin(), reference.end(),
                                             [&](const auto& entry) { return entry.first.second == id; });
            if (present || deletedHere[i].count(id)) continue;
            const bool setAside = std::any_of(c.library->setAside().begin(), c.library->setAside().end(),
                                              [&](const auto& entry) { return entry.first.second == id; });
            EXPECT_TRUE(setAside) << id.toString();
        }
    }
    // A note written during a resync is there, unless the item was ever deleted.
    for (const auto& [id, written] : resyncNotes) {
        if (deletedEver.count(id)) continue;
        const auto doc = std::find_if(reference.begin(), reference.end(),
                                      [&](const auto& entry) { return entry.first.second == id; });
        if (doc == reference.end()) {
            ADD_FAILURE() << "an item noted during a resync is gone" << describe(id.toLowerString());
            continue;
        }
        const auto note = doc->second.object.find("resyncNote");
        EXPECT_TRUE(note != doc->second.object.end() && note->second.string() && written.count(*note->second.string()))
            << "the note written during a resync was lost" << describe(id.toLowerString());
    }
}

TEST_P(SyncConvergence, ThreeComputersConverge) { run(false); }

TEST_P(SyncConvergence, ThreeComputersConvergeWithAFlakyService) { run(true); }

INSTANTIATE_TEST_SUITE_P(Seeds, SyncConvergence, ::testing::Range(1u, 21u));

} // namespace
} // namespace nembit
