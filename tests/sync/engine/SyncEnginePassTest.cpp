/*
 * Runs whole sync passes between simulated computers and a test server, and checks what reaches
 * the other side. An edit goes through a computer's library to its engine; a pass reads the change
 * feed from the stored cursor, takes in what it lists, then sends pending items. Computers meet
 * only through the server, so the order of the rig.pass calls decides who has heard what. Tests
 * steer the server with failed, held or lost replies and move each clock by hand. Expected results
 * are read from documents, engine state, the reported problem and the server's request log.
 */
#include "library/sync/SyncCoding.h"
#include "library/sync/SyncDocument.h"
#include "support/SyncEngineRig.h"
#include "sync/crypto/SyncCrypto.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace nembit {
namespace {

using test::SyncComputer;
using test::SyncEngineRig;
using Problem = SyncEngine::Problem;
using Case = SyncEngine::Problem::Case;

// The tests expect these texts inside whole Problem values, so a message reworded in the engine
// needs the same change here.
constexpr const char* kFeedLost = "Sync could not finish reading this account's changes. It will try again.";
constexpr const char* kNoRevisionOnItem = "No revision on the item";
constexpr const char* kCannotExport =
    "An item here could not be read for sync, so its changes have not been sent. Sync will try again.";
constexpr const char* kFeedUnfinished =
    "Sync stopped reading this account's changes part-way. It will read on from there next time.";

class SyncEnginePassTest : public ::testing::Test {
protected:
    SyncEngineRig rig;
    ~SyncEnginePassTest() override { rig.finish(); }
    std::unique_ptr<SyncComputer> a = rig.computer("a");
    // Each computer has its own clock, so a test can date an edit on one before or after an edit
    // on the other.
    std::unique_ptr<SyncComputer> b = rig.computer("b", Date{800000003});

    void SetUp() override {
        // The server dates things by a's clock. Moving that clock therefore also moves the date
        // the service gives to a deletion, whichever computer sent it.
        rig.server().setClock([this] { return a->clock.now(); });
        // The scan connects the library to its engine. Without it a setField in a test would go to
        // the journal, and the engine would not hear of it before the next scan.
        a->engine->scanLibrary();
        b->engine->scanLibrary();
    }
    int countRequests(const std::string& method) {
        int n = 0;
        // The comparison adds 0 or 1. Refused requests count too, as they are in the log;
        // clearRequests starts the count again.
        for (const auto& r : rig.server().requests()) n += r.method == method;
        return n;
    }
    // Gives the position each feed read asked from, in order. A 0 after a higher number shows that
    // the engine began the feed again.
    std::vector<std::int64_t> feedSinces() {
        std::vector<std::int64_t> since;
        for (const auto& r : rig.server().requests())
            if (r.path == "/sync/changes") since.push_back(r.since);
        return since;
    }
    std::string sealed(SyncKind kind, const Uuid& id, const SyncDocument& doc) {
        return SyncCrypto::sealItem(doc.encoded(), kind, id, rig.key);
    }
    const SyncItemState& stateOf(SyncComputer& c, const Uuid& id) { return c.engine->state().items.at(id.toLowerString()); }
    // Returns a copy, which stays valid when a later pass changes or removes the document. A
    // missing document throws, so tests for absence use documents().count instead.
    JSONValue::Object docOf(SyncComputer& c, SyncKind kind, const Uuid& id) {
        return c.library->documents().at({kind, id}).object;
    }
};

TEST_F(SyncEnginePassTest, TwoComputersExchangeEditsListsWordsAndDeletions) {
    const Uuid rec = Uuid::random(), folder = Uuid::random(), element = Uuid::random(), other = Uuid::random();
    a->library->setField(SyncKind::recording, rec, "title", "Kickoff");
    a->library->putElement(SyncKind::recording, rec, "actionItems", element, "Send notes");
    a->library->putElement(SyncKind::recording, rec, "actionItems", other, "Book room");
    a->library->addWord(SyncKind::folder, folder, "customWords", "Kubernetes");
    ASSERT_TRUE(rig.pass(*a));
    EXPECT_FALSE(a->engine->problem());
    EXPECT_EQ(a->engine->lastSyncedAt(), a->clock.now());
    ASSERT_TRUE(rig.pass(*b));
    EXPECT_EQ(docOf(*b, SyncKind::recording, rec), docOf(*a, SyncKind::recording, rec));
    EXPECT_EQ(docOf(*b, SyncKind::folder, folder), docOf(*a, SyncKind::folder, folder));

    b->clock.advance(std::chrono::seconds(10));
    b->library->setField(SyncKind::recording, rec, "title", "Kickoff, moved");
    b->library->removeElement(SyncKind::recording, rec, "actionItems", other);
    b->library->removeWord(SyncKind::folder, folder, "customWords", "Kubernetes");
    b->library->addWord(SyncKind::folder, folder, "customWords", "gRPC");
    // The order matters: b has to send before a reads, or a would compare its old copy with b's
    // new one.
    ASSERT_TRUE(rig.pass(*b));
    ASSERT_TRUE(rig.pass(*a));
    EXPECT_EQ(docOf(*a, SyncKind::recording, rec), docOf(*b, SyncKind::recording, rec));
    EXPECT_EQ(docOf(*a, SyncKind::folder, folder), docOf(*b, SyncKind::folder, folder));
    EXPECT_EQ(*docOf(*a, SyncKind::recording, rec).at("title").string(), "Kickoff, moved");
    // Two action items were sent and b removed one. The merge has to keep that removal; a plain
    // union of both lists would bring the removed one back and give 2.
    EXPECT_EQ(docOf(*a, SyncKind::recording, rec).at("actionItems").array()->size(), 1u);
    EXPECT_EQ(docOf(*a, SyncKind::folder, folder).at("customWords"), JSONValue(JSONValue::Array{"gRPC"}));

    b->library->deleteItem(SyncKind::recording, rec);
    ASSERT_TRUE(rig.pass(*b));
    // The service keeps a record marked deleted instead of dropping the item, and that record is
    // how a learns of the deletion.
    EXPECT_TRUE(rig.server().item(rig.accountId, rec.toLowerString())->deleted);
    ASSERT_TRUE(rig.pass(*a));
    EXPECT_FALSE(a->library->documents().count({SyncKind::recording, rec}));
    // A deletion taken in from the service moves the local document aside; it leaves the library
    // but is not destroyed.
    EXPECT_TRUE(a->library->setAside().count({SyncKind::recording, rec}));
    EXPECT_FALSE(a->engine->problem());
    EXPECT_FALSE(b->engine->problem());
}

TEST_F(SyncEnginePassTest, FiveEditsHalfASecondApartGiveOnePassTwoSecondsAfterTheLast) {
    const Uuid rec = Uuid::random();
    // Each edit starts the two-second wait again. The edits fall at 0, 0.5, 1, 1.5 and 2 s, and
    // the loop ends at 2.5 s. Another 1.4 s gives 3.9 s, still 1.9 s after the last edit, and the
    // final 0.1 s reaches 4.0 s, when the pass is due. A wait counted from the first edit would
    // have ended at 2 s.
    for (int i = 0; i < 5; ++i) {
        a->library->setField(SyncKind::recording, rec, "title", "Draft " + std::to_string(i));
        a->clock.advance(std::chrono::milliseconds(500));
    }
    // The fifth edit was 0.5 s ago.
    a->clock.advance(std::chrono::milliseconds(1400));
    // Runs whatever is already queued, so that a pass count of 0 means none was due and not merely
    // that it had no chance to run.
    rig.drain();
    EXPECT_EQ(a->engine->passCount(), 0);
    a->clock.advance(std::chrono::milliseconds(100));
    ASSERT_TRUE(rig.main.executor().drainUntil([&] { return a->engine->passCount() == 1 && !a->engine->isSyncing(); }));
    // The five edits touch one item, so one request carries the last title.
    EXPECT_EQ(countRequests("PUT"), 1);
    EXPECT_EQ(a->engine->passCount(), 1);
}

TEST_F(SyncEnginePassTest, APassRunsAtMostThreeCycles) {
    a->library->setField(SyncKind::recording, Uuid::random(), "title", "Stuck");
    // Every write is answered with a revision conflict, so the item can never settle. Each
    // conflict leads to another cycle, which reads the feed and then tries the PUT again. The
    // bound of three ends this with three of each, and the item is reported as unsent.
    rig.server().refuseWrites(409, R"({"code":"REVISION_MISMATCH","revision":99,"deleted":false})");
    ASSERT_TRUE(rig.pass(*a));
    EXPECT_EQ(countRequests("PUT"), 3);
    EXPECT_EQ(feedSinces().size(), 3u);
    EXPECT_EQ(a->engine->problem(), (Problem{Case::unsent, {}}));
}

TEST_F(SyncEnginePassTest, FailedPullsMapToProblemsAndSendNothing) {
    a->library->setField(SyncKind::recording, Uuid::random(), "title", "Waiting");
    struct Row {
        int status;
        std::string body;
        std::string contentType;
        Problem problem;
    };
    // An answer of 401 has its own case and no text, and 429 has a fixed message. The service's
    // own words are shown only when a JSON body carries them, so the HTML page gives the general
    // text. The last row is a 200 that promises more while its next position stays at 0; following
    // it would ask for the same page for ever, so it counts as a lost feed.
    const Row rows[] = {
        {401, R"({"error":"no"})", "application/json", {Case::signedOut, {}}},
        {429, "{}", "application/json", {Case::server, "nembit asked this device to slow down. It will try again shortly."}},
        {500, R"({"error":"Boom"})", "application/json", {Case::server, "Boom"}},
        {404, "<html><body>Not here</body></html>", "text/html", {Case::server, "Sync could not finish. It will try again."}},
        {200, R"({"changes":[],"next":0,"more":true,"latest":5})", "application/json", {Case::server, kFeedLost}},
    };
    for (const auto& row : rows) {
        // The number counts requests from this call onward, which is why 1 works again in each
        // round. The first request of a pass is its feed read, so the failure comes before any
        // write.
        rig.server().failRequest(1, row.status, row.body, row.contentType);
        ASSERT_TRUE(rig.pass(*a));
        EXPECT_EQ(a->engine->problem(), row.problem) << row.status;
        EXPECT_FALSE(a->engine->lastSyncedAt());
    }
    rig.server().cutOffRequest(1);
    ASSERT_TRUE(rig.pass(*a));
    ASSERT_TRUE(a->engine->problem());
    // A connection cut off without an answer is reported as offline, apart from the errors a
    // server sends.
    EXPECT_EQ(a->engine->problem()->which, Case::offline);
    EXPECT_EQ(countRequests("PUT"), 0);
}

TEST_F(SyncEnginePassTest, RefusalsWaitForTheNextEditAndAccountFullEndsThePush) {
    const Uuid big = Uuid::random(), next = Uuid::random();
    a->library->setField(SyncKind::recording, big, "title", "Big");
    a->library->setField(SyncKind::recording, next, "title", "Next");
    const bool bigFirst = big.toLowerString() < next.toLowerString();
    // The feed read is request 1 and items go out in key order, so big is request 2 when its key
    // sorts first and request 3 otherwise. The ids are random, so the position has to be worked
    // out at run time.
    rig.server().failRequest(bigFirst ? 2 : 3, 413, R"({"error":"Too large for the service"})");
    ASSERT_TRUE(rig.pass(*a));
    // The item has had one edit, and the refusal is noted at 1. The next pass finds no newer edit
    // and sends nothing; the title "Smaller" is a new edit and lets the item go out again.
    EXPECT_EQ(stateOf(*a, big).refusedAt, 1);
    EXPECT_GE(stateOf(*a, next).revision, 1);
    EXPECT_EQ(a->engine->problem(), (Problem{Case::server, "Too large for the service"}));
    rig.server().clearRequests();
    ASSERT_TRUE(rig.pass(*a));
    EXPECT_EQ(countRequests("PUT"), 0);
    a->library->setField(SyncKind::recording, big, "title", "Smaller");
    ASSERT_TRUE(rig.pass(*a));
    EXPECT_EQ(countRequests("PUT"), 1);
    EXPECT_FALSE(a->engine->problem());

    a->library->setField(SyncKind::recording, big, "title", "Again");
    a->library->setField(SyncKind::recording, next, "title", "Again");
    rig.server().clearRequests();
    // Request 2 is the first PUT after the feed read. Unlike the plain 413 above, this code speaks
    // of the whole account, so the push stops and the second item is not tried: one PUT in the
    // log, not two.
    rig.server().failRequest(2, 413, R"({"error":"Your storage is full","code":"SYNC_STORAGE_EXCEEDED"})");
    ASSERT_TRUE(rig.pass(*a));
    EXPECT_EQ(countRequests("PUT"), 1);
    EXPECT_EQ(a->engine->problem(), (Problem{Case::server, "Your storage is full"}));
}

// A document that cannot be encoded, or seals to over 4 MiB, is refused here
// and never sent (an empty body would replace every device's copy).
TEST_F(SyncEnginePassTest, DocumentsThatCannotBeSentAreRefusedLocally) {
    const Uuid nan = Uuid::random(), huge = Uuid::random();
    // JSON has no way to write NaN, so this document fails at encoding.
    a->library->setField(SyncKind::recording, nan, "duration", JSONValue(std::nan("")));
    // 4 MiB is 4,194,304 bytes, so 4,200,000 characters are over the limit even before the rest of
    // the document and the sealing are added.
    a->library->setField(SyncKind::recording, huge, "transcript", std::string(4'200'000, 'w'));
    ASSERT_TRUE(rig.pass(*a));
    EXPECT_EQ(countRequests("PUT"), 0);
    EXPECT_TRUE(stateOf(*a, nan).refusedAt);
    EXPECT_EQ(stateOf(*a, huge).refusal, "An item was larger than any device can write");
    ASSERT_TRUE(a->engine->problem());
    EXPECT_EQ(a->engine->problem()->which, Case::server);
}

// A long push writes what it sent every 25 puts, once the state was last
// written some seconds ago; a short pass writes it once, at its end.
TEST_F(SyncEnginePassTest, StateIsCheckpointedEveryTwentyFivePuts) {
    std::vector<std::string> keys;
    for (int i = 0; i < 30; ++i) {
        const Uuid id = Uuid::random();
        keys.push_back(id.toLowerString());
        a->library->setField(SyncKind::recording, id, "title", "Item");
    }
    // Items go in key order, several at a time; the 26th waits.
    std::sort(keys.begin(), keys.end());
    // The index counts from 0, so keys[25] is the 26th item. Holding its answer stops the count of
    // finished puts at 25, and the pass cannot end and write the file in the ordinary way.
    rig.server().hold("PUT", "/sync/items/" + keys[25]);
    bool done = false;
    a->engine->syncNow([&] { done = true; });
    ASSERT_TRUE(rig.until([&] { return countRequests("PUT") >= 1; }));
    // Twenty-five puts alone are not enough for a checkpoint; the interval since the last write
    // must have passed too. The clock only moves when told, so it is moved here while the pass is
    // still pushing.
    a->clock.advance(SyncEngine::kCheckpointInterval);
    // The wait is cut into steps of a millisecond, so that rig.until can go on running the engine
    // between them. One long wait could block the very work that sends the held request.
    ASSERT_TRUE(rig.until([&] { return rig.server().waitUntilHeld(std::chrono::milliseconds(1)); }));
    auto sentInFile = [&] {
        const auto file = nlohmann::json::parse(test::readFile(a->stateFile()));
        int sent = 0;
        // A revision of 1 or more in the file shows that the answer to that item's PUT was taken
        // in before the write.
        for (const auto& [key, item] : file["items"].items()) sent += item["revision"].get<int>() >= 1;
        return sent;
    };
    // Written once the 25th answer is in, while the 26th is still out.
    EXPECT_TRUE(rig.until([&] { return sentInFile() == 25; }));
    rig.server().release();
    ASSERT_TRUE(rig.main.executor().drainUntil([&] { return done; }));
    EXPECT_FALSE(a->engine->problem());
}

TEST_F(SyncEnginePassTest, AnEditDuringThePutIsSentInTheNextCycle) {
    const Uuid rec = Uuid::random();
    a->library->setField(SyncKind::recording, rec, "title", "First");
    rig.server().hold("PUT");
    bool done = false;
    a->engine->syncNow([&] { done = true; });
    ASSERT_TRUE(rig.until([&] { return countRequests("PUT") == 1; }));
    // The first request is now at the server with the title "First" in it, so the edit below
    // cannot slip into that body.
    ASSERT_TRUE(rig.server().waitUntilHeld());
    a->library->setField(SyncKind::recording, rec, "title", "Second");
    rig.server().release();
    ASSERT_TRUE(rig.main.executor().drainUntil([&] { return done; }));
    // The answer to the first PUT must not clear the newer edit. The item stays dirty, the same
    // pass runs another cycle, and the second PUT carries "Second".
    EXPECT_EQ(countRequests("PUT"), 2);
    EXPECT_FALSE(stateOf(*a, rec).dirty);
    ASSERT_TRUE(rig.pass(*b));
    EXPECT_EQ(*docOf(*b, SyncKind::recording, rec).at("title").string(), "Second");
}

TEST_F(SyncEnginePassTest, StoppingDuringARequestEndsThePassQuietly) {
    const Uuid rec = Uuid::random();
    a->library->setField(SyncKind::recording, rec, "title", "First");
    // Puts the dirty item on disk first, so that the later comparison is with a real file and any
    // write after the stop would show.
    a->engine->saveState();
    const auto before = test::readFile(a->stateFile());
    rig.server().hold("PUT");
    bool done = false;
    a->engine->syncNow([&] { done = true; });
    ASSERT_TRUE(rig.until([&] { return countRequests("PUT") == 1; }));
    ASSERT_TRUE(rig.server().waitUntilHeld());
    a->engine->stop();
    rig.server().release();
    ASSERT_TRUE(rig.main.executor().drainUntil([&] { return done; }));
    EXPECT_FALSE(a->engine->problem());
    // The answer to the held PUT arrives after the stop and is dropped. The item keeps its edit
    // and revision 0, so a later start still has the change to send.
    EXPECT_TRUE(stateOf(*a, rec).dirty);
    EXPECT_EQ(stateOf(*a, rec).revision, 0);
    EXPECT_EQ(test::readFile(a->stateFile()), before);
    EXPECT_FALSE(a->library->hasSink());
}

TEST_F(SyncEnginePassTest, DeletionsOnBothSidesSettle) {
    const Uuid kept = Uuid::random(), lost = Uuid::random();
    a->library->setField(SyncKind::recording, kept, "title", "Kept");
    a->library->setField(SyncKind::recording, lost, "title", "Lost");
    ASSERT_TRUE(rig.pass(*a));
    ASSERT_TRUE(rig.pass(*b));

    // B deletes what the service no longer has: the 404 settles it.
    rig.server().lose(rig.accountId, lost.toLowerString());
    b->library->deleteItem(SyncKind::recording, lost);
    ASSERT_TRUE(rig.pass(*b));
    EXPECT_EQ(stateOf(*b, lost).revision, 0);
    EXPECT_FALSE(stateOf(*b, lost).needsPush());

    // A deletes at 10:00 and B, not having heard, edits at 10:05: the edit wins on both.
    a->clock.advance(std::chrono::seconds(100));
    a->library->deleteItem(SyncKind::recording, kept);
    ASSERT_TRUE(rig.pass(*a));
    // The edit is dated 300 s after the deletion. In its pass b finds the item deleted on the
    // service, compares the two dates and sends its copy again; a then takes back what it had
    // deleted itself.
    b->clock.set(a->clock.now().adding(300));
    b->library->setField(SyncKind::recording, kept, "title", "Kept, edited later");
    ASSERT_TRUE(rig.pass(*b));
    EXPECT_FALSE(rig.server().item(rig.accountId, kept.toLowerString())->deleted);
    ASSERT_TRUE(rig.pass(*a));
    EXPECT_EQ(*docOf(*a, SyncKind::recording, kept).at("title").string(), "Kept, edited later");
}

TEST_F(SyncEnginePassTest, TakeInCasesDeletedHereAgainstAServerEdit) {
    struct Row {
        double serverEditAfterDeletion;
        bool restored;
    };
    // The sign decides the outcome. At +300 s the edit on a is later than the deletion on b, so
    // the document comes back on b. At -300 s the deletion is later, so b keeps it deleted and
    // sends the deletion to the service.
    for (const Row row : {Row{300, true}, Row{-300, false}}) {
        const Uuid rec = Uuid::random();
        a->library->setField(SyncKind::recording, rec, "title", "Shared");
        ASSERT_TRUE(rig.pass(*a));
        ASSERT_TRUE(rig.pass(*b));
        // B deletes (not yet sent); A edits at a time before or after it.
        b->clock.advance(std::chrono::seconds(1000));
        b->library->deleteItem(SyncKind::recording, rec);
        // In the second row a's clock ends 700 s past the shared first edit (1000 - 300). The new
        // edit is thus later than the first and still earlier than the deletion.
        a->clock.set(b->clock.now().adding(row.serverEditAfterDeletion));
        a->library->setField(SyncKind::recording, rec, "title", "Edited on A");
        ASSERT_TRUE(rig.pass(*a));
        ASSERT_TRUE(rig.pass(*b));
        EXPECT_EQ(b->library->documents().count({SyncKind::recording, rec}), row.restored ? 1u : 0u);
        EXPECT_EQ(rig.server().item(rig.accountId, rec.toLowerString())->deleted, !row.restored);
        // Brings both clocks level and past every date used so far. After the first row a is 300 s
        // ahead of b, so moving b by 2000 s takes a forward by 1700 s; neither clock goes back.
        b->clock.advance(std::chrono::seconds(2000));
        a->clock.set(b->clock.now());
    }
}

// One item this computer cannot read, cannot store or that is over the cap
// does not stop sync: the rest arrive, local changes leave, and the copy it
// could not read is never written over.
TEST_F(SyncEnginePassTest, OneBadItemNeverStopsSyncAndIsNotOverwritten) {
    const Uuid garbled = Uuid::random(), refused = Uuid::random(), oversized = Uuid::random(), fine = Uuid::random();
    for (const auto& id : {refused, oversized, fine}) a->library->setField(SyncKind::recording, id, "title", "From A");
    ASSERT_TRUE(rig.pass(*a));
    // Placed on the server directly, as no computer could produce it: the text is not something
    // that opens with the key.
    rig.server().store(rig.accountId, garbled.toLowerString(), "recording", "NSY1 not a sealed item at all");
    rig.server().oversize(oversized.toLowerString());
    b->library->refuseApply(refused);
    b->library->putQuietly(SyncKind::recording, garbled, {{"title", "B's own copy"}}, std::nullopt);
    const Uuid local = Uuid::random();
    b->library->setField(SyncKind::recording, local, "title", "From B");
    // Gives b a change it would normally send. Sending it would replace a service copy whose
    // contents b has never seen.
    b->library->setField(SyncKind::recording, garbled, "title", "B's edit");

    ASSERT_TRUE(rig.pass(*b));
    EXPECT_TRUE(b->library->documents().count({SyncKind::recording, fine}));
    EXPECT_TRUE(rig.server().item(rig.accountId, local.toLowerString()));
    // One item cannot be opened, one cannot be stored and one is over the size cap; all three are
    // counted together.
    EXPECT_EQ(b->engine->unreadableCount(), 3);
    EXPECT_EQ(rig.server().item(rig.accountId, garbled.toLowerString())->sealed, "NSY1 not a sealed item at all");

    // Another version of the app tries them again.
    b->library->allowApply(refused);
    // The version string matters: items marked unreadable are tried again under another app
    // version. The restart also gives a new engine, so the library has to be scanned and connected
    // once more.
    rig.restart(*b, "2.0");
    b->engine->scanLibrary();
    ASSERT_TRUE(rig.pass(*b));
    EXPECT_TRUE(b->library->documents().count({SyncKind::recording, refused}));
    EXPECT_FALSE(stateOf(*b, refused).unreadable);
    // The second try changes nothing for this one, as its contents are the same; only the item the
    // library now accepts is cleared.
    EXPECT_TRUE(stateOf(*b, garbled).unreadable);
}

TEST_F(SyncEnginePassTest, ExpiredItemsAreCounted) {
    const Uuid rec = Uuid::random(), byHeader = Uuid::random();
    a->library->setField(SyncKind::recording, rec, "title", "Old");
    a->library->setField(SyncKind::recording, byHeader, "title", "Old too");
    ASSERT_TRUE(rig.pass(*a));
    rig.server().expire(rig.accountId, rec.toLowerString());
    // The two items are expired in the two forms the test server offers, and both have to end up
    // in the same count.
    rig.server().expire(rig.accountId, byHeader.toLowerString(), true);
    ASSERT_TRUE(rig.pass(*b));
    EXPECT_EQ(b->engine->expiredCount(), 2);
    EXPECT_TRUE(b->engine->isExpiredOnServer(rec));
}

TEST_F(SyncEnginePassTest, LostHistoryRestartsFromZeroAndGivesUpAfterTwoRestarts) {
    // Position 120 lies below the horizon of 200, so the service no longer has what followed it.
    // The engine starts again from 0, which the service accepts in spite of the horizon.
    a->engine->state().cursor = 120;
    rig.server().setHorizon(200);
    ASSERT_TRUE(rig.pass(*a));
    EXPECT_EQ(feedSinces(), (std::vector<std::int64_t>{120, 0}));
    EXPECT_EQ(rig.server().requests()[1].limit, 500);
    // The set exists only while a resync is under way. Its absence shows that the re-read was
    // finished, not just begun.
    EXPECT_FALSE(a->engine->state().resyncSeen);
    EXPECT_FALSE(a->engine->problem());

    rig.server().clearRequests();
    const std::string gone = R"({"error":"gone"})";
    // The three failures meet the first read and its two restarts. After that the pass gives up
    // instead of starting the feed a third time.
    for (int n : {1, 2, 3}) rig.server().failRequest(n, 410, gone);
    ASSERT_TRUE(rig.pass(*a));
    EXPECT_EQ(feedSinces().size(), 3u);
    EXPECT_EQ(a->engine->problem(), (Problem{Case::server, kFeedLost}));
}

// A re-read that meets lost history reads again from the beginning rather
// than jumping past the lost stretch, whose items this computer may never
// have seen; whatever `latest` the service reports.
TEST_F(SyncEnginePassTest, AReReadThatMeetsLostHistoryStartsAgainFromTheBeginning) {
    for (const std::int64_t latest : {1000, 250}) {
        rig.server().clearRequests();
        a->engine->state().cursor = 300;
        // An empty set is not the same as no set: it tells the engine that a resync is already
        // running and has seen nothing yet.
        a->engine->state().resyncSeen = std::set<std::string>{};
        // The horizon is one past the cursor of 300, so the first read just misses it.
        rig.server().setHorizon(301);
        rig.server().setReportedLatest(latest);
        rig.server().setPageSize(std::nullopt);
        ASSERT_TRUE(rig.pass(*a));
        EXPECT_EQ(feedSinces(), (std::vector<std::int64_t>{300, 0})) << latest;
        EXPECT_EQ(a->engine->state().cursor, rig.server().latest(rig.accountId)) << latest;
        EXPECT_FALSE(a->engine->state().resyncSeen) << latest;
        EXPECT_FALSE(a->engine->problem()) << latest;
    }
}

TEST_F(SyncEnginePassTest, AFeedThatWentBackwardsIsReadAgainFromTheStart) {
    a->engine->state().cursor = 90;
    // The service names 40 as its newest position while this computer stands at 90. Waiting for
    // the feed to pass 90 would miss whatever was written on the way, so the engine starts from 0.
    rig.server().setReportedLatest(40);
    ASSERT_TRUE(rig.pass(*a));
    EXPECT_EQ(feedSinces(), (std::vector<std::int64_t>{90, 0}));
    EXPECT_FALSE(a->engine->problem());
}

// A resync removes an item only after the service answered "not found" for it,
// never one with unsent changes (sent anew), and nothing when most of the
// library would go.
TEST_F(SyncEnginePassTest, TheResyncSweepsOnlyWhatTheServiceConfirmsGone) {
    std::vector<Uuid> ids;
    // With four items, losing one stays well under the share at which the sweep refuses to remove
    // anything; the next test covers that case with every item lost.
    for (int i = 0; i < 4; ++i) {
        ids.push_back(Uuid::random());
        a->library->setField(SyncKind::recording, ids.back(), "title", "Item " + std::to_string(i));
    }
    ASSERT_TRUE(rig.pass(*a));
    ASSERT_TRUE(rig.pass(*b));
    const Uuid gone = ids[0], edited = ids[1];
    rig.server().lose(rig.accountId, gone.toLowerString());
    rig.server().lose(rig.accountId, edited.toLowerString());
    // This edit is what separates the two lost items. Both get "not found" from the service, but
    // the one with unsent changes is sent as new, while the other is set aside.
    b->library->setField(SyncKind::recording, edited, "title", "Edited on B");
    b->engine->stop();
    rig.server().loseHistory();
    // The re-read shows no changes at all; every item is asked for by itself.
    rig.server().setPageSize(1);
    b->engine->scanLibrary();
    ASSERT_TRUE(rig.pass(*b));
    EXPECT_FALSE(b->engine->problem());
    EXPECT_FALSE(b->library->documents().count({SyncKind::recording, gone}));
    EXPECT_TRUE(b->library->setAside().count({SyncKind::recording, gone}));
    EXPECT_TRUE(b->library->documents().count({SyncKind::recording, ids[2]}));
    EXPECT_EQ(rig.server().item(rig.accountId, edited.toLowerString())->deleted, false);
    // The entry outlives the document. Revision 0 says the service holds no copy, and
    // deletedOnServerAt records that the removal came from there and not from an edit on this
    // computer.
    EXPECT_EQ(stateOf(*b, gone).revision, 0);
    EXPECT_TRUE(stateOf(*b, gone).deletedOnServerAt);
}

// The copies the service lost go back to it, so a computer that joins later has them.
TEST_F(SyncEnginePassTest, AResyncThatWouldRemoveMostOfTheLibraryRemovesNothing) {
    std::vector<Uuid> ids;
    for (int i = 0; i < 12; ++i) {
        ids.push_back(Uuid::random());
        a->library->setField(SyncKind::recording, ids.back(), "title", "Item " + std::to_string(i));
    }
    ASSERT_TRUE(rig.pass(*a));
    ASSERT_TRUE(rig.pass(*b));
    // All twelve items vanish from the service, so a sweep that trusted its answers would empty
    // b's library.
    for (const auto& id : ids) rig.server().lose(rig.accountId, id.toLowerString());
    rig.server().loseHistory();
    ASSERT_TRUE(rig.pass(*b));
    EXPECT_EQ(b->library->documents().size(), 12u);
    ASSERT_TRUE(b->engine->problem());
    EXPECT_EQ(b->engine->problem()->which, Case::server);
    // The refused sweep still ends the resync, so the next pass reads on normally and does not
    // meet the same refusal again.
    EXPECT_FALSE(b->engine->state().resyncSeen);
    for (const auto& id : ids) EXPECT_TRUE(rig.server().item(rig.accountId, id.toLowerString())) << "sent back";

    // A computer that has never synced can learn of the items only from the service, so it proves
    // that whole, readable copies were sent back.
    auto c = rig.computer("c", Date{800000009});
    c->engine->scanLibrary();
    ASSERT_TRUE(rig.pass(*c));
    EXPECT_FALSE(c->engine->problem());
    for (const auto& id : ids)
        EXPECT_EQ(docOf(*c, SyncKind::recording, id), docOf(*b, SyncKind::recording, id)) << id.toString();
    ASSERT_TRUE(rig.pass(*b));
    EXPECT_FALSE(b->engine->problem()) << "the next pass is clean";
}

// The sweep looks at each item's unsent changes as it removes it: an edit
// made while the resync still asks the service for a later item keeps the
// item, which goes back to the service.
TEST_F(SyncEnginePassTest, AnEditMadeWhileTheResyncChecksALaterItemIsNeverSwept) {
    Uuid lost = Uuid::random(), kept = Uuid::random();
    // Items are checked in key order. With lost sorting first, its "not found" is already in when
    // the request for kept is held, and the edit falls between that answer and the sweep.
    if (kept.toLowerString() < lost.toLowerString()) std::swap(lost, kept);
    a->library->setField(SyncKind::recording, lost, "title", "Lost by the service");
    a->library->setField(SyncKind::recording, kept, "title", "Kept");
    ASSERT_TRUE(rig.pass(*a));
    ASSERT_TRUE(rig.pass(*b));
    rig.server().lose(rig.accountId, lost.toLowerString());
    // A re-read that showed nothing: every tracked item is asked for by itself, in key order.
    b->engine->state().resyncSeen = std::set<std::string>{};
    // Standing at the newest position, the feed has nothing to list. The set of seen items stays
    // empty, so each tracked item has to be asked for.
    b->engine->state().cursor = rig.server().latest(rig.accountId);
    // Only the read of this one item is held; the feed and the check of the lost item go through.
    rig.server().hold("GET", "/sync/items/" + kept.toLowerString());
    bool done = false;
    b->engine->syncNow([&] { done = true; });
    ASSERT_TRUE(rig.until([&] { return rig.server().waitUntilHeld(std::chrono::milliseconds(1)); }));
    // The engine already knows the service has lost this item but has not swept it yet. A decision
    // made when the answer came in would now throw this edit away.
    b->library->setField(SyncKind::recording, lost, "title", "Edited while the resync ran");
    rig.server().release();
    ASSERT_TRUE(rig.main.executor().drainUntil([&] { return done && !b->engine->isSyncing(); }));
    EXPECT_TRUE(b->library->documents().count({SyncKind::recording, lost}));
    EXPECT_FALSE(b->library->setAside().count({SyncKind::recording, lost}));
    ASSERT_TRUE(rig.pass(*a));
    EXPECT_EQ(*docOf(*a, SyncKind::recording, lost).at("title").string(), "Edited while the resync ran");
}

// A reply that is no answer about the item (a captive portal's page) fails
// the pass, counts nothing as unreadable, and the item comes with the next pass.
TEST_F(SyncEnginePassTest, AnItemReadAnsweredByAPortalIsAProblemOfThePassAndComesAgain) {
    const Uuid rec = Uuid::random();
    a->library->setField(SyncKind::recording, rec, "title", "From A");
    ASSERT_TRUE(rig.pass(*a));
    // The two computers change different fields, so the later passes have to merge them: b must
    // end with a's title and a with b's note.
    b->library->setField(SyncKind::recording, rec, "notes", "B's note");
    rig.server().answerItemsWithPortal(1);
    ASSERT_TRUE(rig.pass(*b));
    EXPECT_EQ(b->engine->problem(), (Problem{Case::server, kNoRevisionOnItem}));
    // Marking the item unreadable would keep it from being tried again under this app version. The
    // fault lies in the reply and not in the item, so the count stays at 0.
    EXPECT_EQ(b->engine->unreadableCount(), 0);
    EXPECT_FALSE(b->engine->lastSyncedAt());

    ASSERT_TRUE(rig.pass(*b));
    EXPECT_FALSE(b->engine->problem());
    EXPECT_EQ(*docOf(*b, SyncKind::recording, rec).at("title").string(), "From A");
    ASSERT_TRUE(rig.pass(*a));
    EXPECT_EQ(*docOf(*a, SyncKind::recording, rec).at("notes").string(), "B's note") << "B's edit was sent";
}

// Local changes held back for a service copy this computer cannot open are
// never reported as synced.
TEST_F(SyncEnginePassTest, ChangesHeldBackForACopyThatCannotBeOpenedNeverEndCleanly) {
    const Uuid garbled = Uuid::random(), fine = Uuid::random();
    rig.server().store(rig.accountId, garbled.toLowerString(), "recording", "NSY1 not a sealed item at all");
    b->library->setField(SyncKind::recording, garbled, "title", "B's edit");
    b->library->setField(SyncKind::recording, fine, "title", "Sent");
    ASSERT_TRUE(rig.pass(*b));
    // The fine item was sent, but b's edit to the garbled one still waits. A pass that leaves a
    // change behind like this ends as unsent and sets no sync time.
    EXPECT_EQ(b->engine->problem(), (Problem{Case::unsent, {}}));
    EXPECT_FALSE(b->engine->lastSyncedAt());
    EXPECT_EQ(b->engine->unreadable(), (SyncEngine::UnreadableCounts{1, 0, 0, 1}));
    EXPECT_TRUE(rig.server().item(rig.accountId, fine.toLowerString()));
    EXPECT_EQ(rig.server().item(rig.accountId, garbled.toLowerString())->sealed, "NSY1 not a sealed item at all");
}

// Once the service no longer holds the copy that could not be opened, deleted
// there or lost with its history, the changes held back for it go out, or
// give way to a deletion newer than they are.
TEST_F(SyncEnginePassTest, ChangesHeldBackForACopyThatCannotBeOpenedGoOutOnceThatCopyIsGone) {
    enum class Gone { deleted, lost };
    struct Row {
        const char* name;
        Gone gone;
        bool deletedAfterTheEdit;
    };
    // The deletion is compared with the time of b's edit. An earlier deletion gives way and the
    // edit is sent, while a later one removes b's copy. A lost item leaves no deletion to compare
    // with, so the edit goes out.
    for (const Row& row : {Row{"deleted before the edit", Gone::deleted, false},
                           Row{"deleted after the edit", Gone::deleted, true}, Row{"lost", Gone::lost, false}}) {
        SCOPED_TRACE(row.name);
        const Uuid garbled = Uuid::random();
        rig.server().store(rig.accountId, garbled.toLowerString(), "recording", "NSY1 not a sealed item at all");
        // Moves on in each row, so that b's edit is dated after what earlier rows did.
        b->clock.advance(std::chrono::seconds(10));
        b->library->setField(SyncKind::recording, garbled, "title", "B's edit");
        ASSERT_TRUE(rig.pass(*b));
        ASSERT_EQ(b->engine->problem(), (Problem{Case::unsent, {}}));

        if (row.gone == Gone::deleted) {
            // The service dates the deletion by A's clock.
            if (row.deletedAfterTheEdit) a->clock.set(b->clock.now().adding(5));
            // Deletes through the client, with no engine taking part, and passes the revision the
            // server holds now so that the request is not refused as out of date.
            rig.client->deleteItem(garbled, rig.server().item(rig.accountId, garbled.toLowerString())->revision);
        } else {
            rig.server().lose(rig.accountId, garbled.toLowerString());
            rig.server().loseHistory();
        }
        ASSERT_TRUE(rig.pass(*b));
        EXPECT_FALSE(b->engine->problem());
        EXPECT_EQ(b->engine->unreadableCount(), 0);
        ASSERT_TRUE(rig.pass(*a));
        const bool kept = !row.deletedAfterTheEdit;
        EXPECT_EQ(b->library->documents().count({SyncKind::recording, garbled}), kept ? 1u : 0u);
        ASSERT_EQ(a->library->documents().count({SyncKind::recording, garbled}), kept ? 1u : 0u);
        if (kept) EXPECT_EQ(*docOf(*a, SyncKind::recording, garbled).at("title").string(), "B's edit");
    }
}

// A local copy that cannot be exported is that item's problem: its changes
// wait, the service's newer copy is not put over it, and once it can be
// read again the two meet.
TEST_F(SyncEnginePassTest, AnItemThatCannotBeExportedKeepsItsChangesAndIsNotOverwritten) {
    const Uuid rec = Uuid::random();
    a->library->setField(SyncKind::recording, rec, "title", "Shared");
    ASSERT_TRUE(rig.pass(*a));
    ASSERT_TRUE(rig.pass(*b));
    // The two edits touch different fields, title at +10 s on b and notes at +20 s on a. Neither
    // should replace the other when the copies are merged.
    b->clock.advance(std::chrono::seconds(10));
    b->library->setField(SyncKind::recording, rec, "title", "B's title");
    a->clock.advance(std::chrono::seconds(20));
    a->library->setField(SyncKind::recording, rec, "notes", "A's notes");
    ASSERT_TRUE(rig.pass(*a));

    b->library->failExport(rec);
    const auto synced = b->engine->lastSyncedAt();
    ASSERT_TRUE(rig.pass(*b));
    EXPECT_EQ(b->engine->problem(), (Problem{Case::server, kCannotExport}));
    // A pass that ends with a problem must leave the last sync time where the earlier clean pass
    // put it.
    EXPECT_EQ(b->engine->lastSyncedAt(), synced);
    EXPECT_TRUE(stateOf(*b, rec).dirty);
    EXPECT_EQ(*docOf(*b, SyncKind::recording, rec).at("title").string(), "B's title");
    EXPECT_FALSE(docOf(*b, SyncKind::recording, rec).count("notes")) << "the service's copy was not put over it";

    b->library->allowExport(rec);
    // The service's newer copy is still waiting for b. This pass merges a's notes into it and
    // sends the result, which a then reads in its own pass.
    ASSERT_TRUE(rig.pass(*b));
    EXPECT_FALSE(b->engine->problem());
    ASSERT_TRUE(rig.pass(*a));
    for (auto* c : {a.get(), b.get()}) {
        SCOPED_TRACE(c->name);
        EXPECT_EQ(*docOf(*c, SyncKind::recording, rec).at("title").string(), "B's title");
        EXPECT_EQ(*docOf(*c, SyncKind::recording, rec).at("notes").string(), "A's notes");
    }
}

// A feed that says "more" for ever ends the pass at its bound, with local
// changes sent; the next pass reads on from where it stopped.
TEST_F(SyncEnginePassTest, AFeedThatNeverEndsEndsThePassWhichReadsOnNextTime) {
    SyncEngine::Options bounded;
    bounded.maxPagesPerPass = 20;
    rig.restart(*a, bounded);
    a->engine->scanLibrary();
    const Uuid rec = Uuid::random();
    a->library->setField(SyncKind::recording, rec, "title", "Sent anyway");
    rig.server().setEndlessFeed(true);
    // The engine follows the feed only up to the newest position the service reports. A value far
    // ahead makes the endless pages believable, so it is the page limit that ends the read.
    rig.server().setReportedLatest(1'000'000);
    ASSERT_TRUE(rig.pass(*a));
    EXPECT_EQ(a->engine->problem(), (Problem{Case::server, kFeedUnfinished}));
    EXPECT_FALSE(a->engine->lastSyncedAt());
    // Reaching the page limit is a problem but not a failed read: the push still runs, whereas a
    // read that fails outright sends nothing.
    EXPECT_TRUE(rig.server().item(rig.accountId, rec.toLowerString()));
    const std::int64_t stopped = a->engine->state().cursor;
    // Each of the 20 pages moves the cursor by one. Keeping that position lets the next pass go on
    // from 20 instead of starting over.
    EXPECT_EQ(stopped, 20);

    rig.server().setEndlessFeed(false);
    rig.server().setReportedLatest(std::nullopt);
    rig.server().clearRequests();
    ASSERT_TRUE(rig.pass(*a));
    ASSERT_FALSE(feedSinces().empty());
    EXPECT_EQ(feedSinces().front(), stopped);
    EXPECT_FALSE(a->engine->problem());

    // A feed that goes on past the newest position it reports is not followed there.
    rig.server().setEndlessFeed(true);
    rig.server().clearRequests();
    // No inflated newest position is reported now, so the endless feed soon runs past the real
    // one. That is treated as lost history: at most the first read and two restarts, and the
    // cursor does not go beyond what the service holds.
    ASSERT_TRUE(rig.pass(*a));
    EXPECT_EQ(a->engine->problem(), (Problem{Case::server, kFeedLost}));
    EXPECT_LE(feedSinces().size(), 3u);
    EXPECT_LE(a->engine->state().cursor, rig.server().latest(rig.accountId));
}

// The re-read meets lost history again after its two restarts: it searches
// for the first position still served, and reads on from there.
TEST_F(SyncEnginePassTest, CursorSearchFindsTheFirstPositionStillServed) {
    a->library->setField(SyncKind::recording, Uuid::random(), "title", "First");
    a->library->setField(SyncKind::recording, Uuid::random(), "title", "Second");
    ASSERT_TRUE(rig.pass(*a));
    struct Row {
        std::int64_t latest;
        std::int64_t horizon;
        std::vector<std::int64_t> sinces;
        std::int64_t cursor;
        std::optional<Problem> problem;
    };
    // First row: 300 is lost, and both restarts read 0 and then fail at 1. After one more read
    // from 0 the search halves the range up to 1000: 500 is lost, 750 served, 625 and 687 lost,
    // 718 and 702 served, 694 and 698 lost, 700 served, 699 lost. So 700 is the first position
    // served, and the last entry reads on from it. The second row ends at 254, still below its
    // horizon of 301.
    const Row rows[] = {
        {1000, 700, {300, 0, 1, 0, 1, 0, 500, 750, 625, 687, 718, 702, 694, 698, 700, 699, 700}, 700, std::nullopt},
        // A service whose `latest` lies below what it serves: the search moves
        // one step at a time, and gives up after five.
        {250, 301, {}, 254, Problem{Case::server, kFeedLost}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.latest);
        rig.server().clearRequests();
        a->engine->state().cursor = 300;
        a->engine->state().resyncSeen = std::set<std::string>{};
        rig.server().setHorizon(row.horizon);
        rig.server().setReportedLatest(row.latest);
        // Two items are stored, so a page of one leaves more to read. That makes each restart go
        // on from position 1, which is below the horizon; a full page would end the re-read at
        // once.
        rig.server().setPageSize(1);
        ASSERT_TRUE(rig.pass(*a));
        // An empty list means the order of requests is not checked for that row, only the final
        // cursor and problem.
        if (!row.sinces.empty()) {
            EXPECT_EQ(feedSinces(), row.sinces);
        }
        EXPECT_EQ(a->engine->state().cursor, row.cursor);
        EXPECT_EQ(a->engine->problem(), row.problem);
    }
}

// Deleted here by a deletion taken in, an item whose stale copy comes back
// to the service is not restored, and is deleted on the service again.
TEST_F(SyncEnginePassTest, AStaleCopyOfAnItemDeletedHereIsDeletedAgain) {
    const Uuid rec = Uuid::random();
    a->library->setField(SyncKind::recording, rec, "title", "Old");
    ASSERT_TRUE(rig.pass(*a));
    ASSERT_TRUE(rig.pass(*b));
    // Kept from before the deletion, so its stamps are about 100 s older than the deletion that
    // both computers take in next.
    const std::string stale = rig.server().item(rig.accountId, rec.toLowerString())->sealed;
    a->clock.advance(std::chrono::seconds(100));
    a->library->deleteItem(SyncKind::recording, rec);
    ASSERT_TRUE(rig.pass(*a));
    ASSERT_TRUE(rig.pass(*b));
    ASSERT_FALSE(b->library->documents().count({SyncKind::recording, rec}));

    // The old copy now stands on the service as a live item and shows up in the feed as a new
    // change. Revision alone would make it look newest; its stamps, older than the deletion b
    // remembers, show that it is not.
    rig.server().store(rig.accountId, rec.toLowerString(), "recording", stale);
    ASSERT_TRUE(rig.pass(*b));
    EXPECT_FALSE(b->library->documents().count({SyncKind::recording, rec}));
    EXPECT_TRUE(rig.server().item(rig.accountId, rec.toLowerString())->deleted);
    EXPECT_FALSE(b->engine->problem());
}

// A page moves the cursor past everything it lists: a change of a kind this
// computer does not know is passed over unread, and an empty last page
// still stores where the feed stands.
TEST_F(SyncEnginePassTest, APageMovesTheCursorPastWhatItHolds) {
    const Uuid widget = Uuid::random();
    rig.server().store(rig.accountId, widget.toLowerString(), "widget", "not for this computer");
    ASSERT_TRUE(rig.pass(*a));
    EXPECT_EQ(a->engine->state().cursor, rig.server().latest(rig.accountId));
    EXPECT_FALSE(a->engine->state().items.count(widget.toLowerString()));
    // Each GET in the log was a feed read, so the difference counts reads of single items. Asking
    // for the widget would make it 1.
    EXPECT_EQ(countRequests("GET") - int(feedSinces().size()), 0) << "the widget is never read";
    EXPECT_FALSE(a->engine->problem());

    // The page lists nothing but names 7 as the next position. The cursor must follow, and must
    // reach the state file as well, or a restart would read the same stretch again.
    rig.server().failRequest(1, 200, R"({"changes":[],"next":7,"more":false,"latest":7})");
    ASSERT_TRUE(rig.pass(*a));
    EXPECT_EQ(a->engine->state().cursor, 7);
    EXPECT_EQ(nlohmann::json::parse(test::readFile(a->stateFile()))["cursor"], 7);
}

TEST_F(SyncEnginePassTest, APutAnsweredThatTheServiceLostTheItemStartsAResyncAndSendsItAnew) {
    const Uuid rec = Uuid::random();
    a->library->setField(SyncKind::recording, rec, "title", "First");
    ASSERT_TRUE(rig.pass(*a));
    // The item is gone without a deletion record, while a still holds a revision for it and will
    // send its next edit as a change to a copy that no longer exists.
    rig.server().lose(rig.accountId, rec.toLowerString());
    a->library->setField(SyncKind::recording, rec, "title", "Second");
    ASSERT_TRUE(rig.pass(*a));
    const auto stored = rig.server().item(rig.accountId, rec.toLowerString());
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->deleted);
    // The resync begins and ends within the same pass. The item has unsent changes, so it is sent
    // as new and not swept, and b can read the second title from the service.
    EXPECT_FALSE(a->engine->state().resyncSeen);
    EXPECT_FALSE(a->engine->problem());
    ASSERT_TRUE(rig.pass(*b));
    EXPECT_EQ(*docOf(*b, SyncKind::recording, rec).at("title").string(), "Second");
}

} // namespace
} // namespace nembit
