// The home feed's rules: scope, search, categories, day groups, ordering,
// length wording and the preview decision.
#include "library/FeedPreview.h"
#include "library/HomeFeed.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>

namespace nembit {
namespace {

// New York in December is five hours behind UTC.
constexpr const char* kZone = "America/New_York";
const Date kNow = Date::fromUnixSeconds(1797433200);          // Wed 16 Dec 2026 10:00
const Date kLateYesterday = Date::fromUnixSeconds(1797397140); // 15 Dec 23:59
const Date kEarlyToday = Date::fromUnixSeconds(1797397260);    // 16 Dec 00:01
const Date kMonday = Date::fromUnixSeconds(1797267600);        // Mon 14 Dec 12:00
const Date kLastYear = Date::fromUnixSeconds(1735309800);      // Fri 27 Dec 2024 09:30

AudioRecordingSession recording(std::string title, Date createdAt, std::string category = "Meeting") {
    AudioRecordingSession r;
    r.id = Uuid::random();
    r.title = std::move(title);
    r.createdAt = createdAt;
    r.category = std::move(category);
    r.duration = 60;
    return r;
}

std::vector<std::string> titles(const HomeFeed::Rows& rows) {
    std::vector<std::string> out;
    for (const auto* r : rows) out.push_back(r->title);
    return out;
}

TEST(HomeFeed, GroupsByLocalDayLatestFirstWithTitles) {
    HomeFeed::Days days(kZone);
    std::vector<AudioRecordingSession> store{recording("late", kLateYesterday), recording("early", kEarlyToday),
                                             recording("monday", kMonday), recording("old", kLastYear)};
    const auto groups = HomeFeed::dayGroups(HomeFeed::scoped(store, std::nullopt), days, kNow);
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[0].title, "Today");
    EXPECT_EQ(titles(groups[0].items), std::vector<std::string>{"early"});
    EXPECT_EQ(groups[1].title, "Yesterday");
    EXPECT_EQ(titles(groups[1].items), std::vector<std::string>{"late"});
    EXPECT_EQ(groups[2].title, "Monday 14 December");
    EXPECT_EQ(groups[3].title, "Friday 27 December 2024");
    EXPECT_EQ(days.clockText(kEarlyToday), "00:01");
    EXPECT_EQ(days.clockText(kLateYesterday), "23:59");
}

TEST(HomeFeed, OrdersWithinADayNewestFirstKeepingTies) {
    HomeFeed::Days days(kZone);
    std::vector<AudioRecordingSession> store{recording("a", kEarlyToday), recording("b", kNow),
                                             recording("c", kEarlyToday)};
    const auto groups = HomeFeed::dayGroups(HomeFeed::scoped(store, std::nullopt), days, kNow);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(titles(groups[0].items), (std::vector<std::string>{"b", "a", "c"}));
}

TEST(HomeFeed, RowDurationWording) {
    const std::vector<std::pair<double, std::string>> cases{
        {0, "1 secs"},       {0.4, "1 secs"},       {1, "1 secs"},         {42.4, "42 secs"},
        {59.4, "59 secs"},   {59.5, "1 min"},       {119, "1 min"},        {3599, "59 min"},
        {3600, "1 hr"},      {3725, "1 hr 2 min"},  {5430, "1 hr 30 min"}, {7200, "2 hr"},
        {-30, "1 secs"},     {std::nan(""), "1 secs"},
        {std::numeric_limits<double>::infinity(), "1 secs"},
        {-std::numeric_limits<double>::infinity(), "1 secs"},
    };
    for (const auto& [seconds, expected] : cases) EXPECT_EQ(HomeFeed::rowDuration(seconds), expected) << seconds;
    // A damaged huge value still gives a number rather than an overflow.
    EXPECT_EQ(HomeFeed::rowDuration(1e300).substr(0, 3), "277");
}

TEST(HomeFeed, CompactDurationWordingAndSum) {
    const std::vector<std::pair<double, std::string>> cases{
        {0, "0s"},       {42.4, "42s"},  {59.6, "60s"}, {90, "2m"},
        {3599, "60m"},   {5400, "1.5h"}, {-5, "0s"},    {std::nan(""), "0s"},
        {std::numeric_limits<double>::infinity(), "0s"},
    };
    for (const auto& [seconds, expected] : cases) EXPECT_EQ(HomeFeed::compactDuration(seconds), expected) << seconds;

    std::vector<AudioRecordingSession> store{recording("a", kNow), recording("b", kNow), recording("c", kNow)};
    store[1].duration = std::nan("");
    store[2].duration = -100;
    EXPECT_EQ(HomeFeed::totalDuration(HomeFeed::scoped(store, std::nullopt)), 60);
}

TEST(HomeFeed, EmptyStates) {
    using A = HomeFeed::EmptyState::Actions;
    EXPECT_EQ(HomeFeed::emptyState(3, false, "zzz").title, "Nothing matches that");
    EXPECT_EQ(HomeFeed::emptyState(3, true, "  \t").title, "Nothing in this category");
    const auto library = HomeFeed::emptyState(0, false, "");
    EXPECT_EQ(library.title, "No recordings yet");
    EXPECT_EQ(library.actions, A::library);
    const auto client = HomeFeed::emptyState(0, true, "x");
    EXPECT_EQ(client.title, "Nothing filed here yet");
    EXPECT_EQ(client.actions, A::client);
    EXPECT_EQ(HomeFeed::noteCount(0), "0 notes");
    EXPECT_EQ(HomeFeed::noteCount(1), "1 note");
}

class HomeFeedModelTest : public ::testing::Test {
protected:
    void rebuild(std::optional<Uuid> folder, std::string_view search, NotesCategory category) {
        model.rebuild(store, folder, search, category, days, kNow);
    }
    HomeFeed::Days days{kZone};
    HomeFeedModel model;
    std::vector<AudioRecordingSession> store;
};

TEST_F(HomeFeedModelTest, ScopesSearchesAndFilters) {
    const Uuid acme = Uuid::random();
    store = {recording("Acme kickoff", kNow, "Meeting"), recording("Standup", kNow, "IT team meeting"),
             recording("Auto", kNow, "Let nembit choose"), recording("Mine", kNow, "My own template"),
             recording("Old name", kNow, "Sales Call")};
    store[0].clientFolderId = acme;
    store[0].summary = "We agreed the BUDGET";
    store[3].isStarred = true;

    rebuild(std::nullopt, "   ", NotesCategory::all);
    EXPECT_EQ(model.filtered().size(), 5u);
    rebuild(std::nullopt, "budget", NotesCategory::all);
    EXPECT_EQ(titles(model.filtered()), std::vector<std::string>{"Acme kickoff"});
    EXPECT_EQ(model.categoryCounts()[0], 1u);

    rebuild(std::nullopt, "", NotesCategory::meetings);
    const auto meetings = titles(model.filtered());
    EXPECT_NE(std::find(meetings.begin(), meetings.end(), "Standup"), meetings.end());
    EXPECT_EQ(std::find(meetings.begin(), meetings.end(), "Auto"), meetings.end());
    EXPECT_EQ(std::find(meetings.begin(), meetings.end(), "Mine"), meetings.end());
    EXPECT_NE(std::find(meetings.begin(), meetings.end(), "Old name"), meetings.end());
    rebuild(std::nullopt, "", NotesCategory::technical);
    EXPECT_EQ(titles(model.filtered()), std::vector<std::string>{"Standup"});
    rebuild(std::nullopt, "", NotesCategory::starred);
    EXPECT_EQ(titles(model.filtered()), std::vector<std::string>{"Mine"});

    // A client's feed never shows other clients' recordings, whatever the search.
    rebuild(acme, "a", NotesCategory::all);
    EXPECT_EQ(titles(model.filtered()), std::vector<std::string>{"Acme kickoff"});
    EXPECT_EQ(model.scoped().size(), 1u);

    // A search that matches nothing gives zero in every category.
    rebuild(std::nullopt, "zzz", NotesCategory::all);
    for (std::size_t count : model.categoryCounts()) EXPECT_EQ(count, 0u);
}

TEST_F(HomeFeedModelTest, FollowsAnEditAndUnstarring) {
    store = {recording("One", kNow), recording("Two", kMonday)};
    store[0].isStarred = true;
    rebuild(std::nullopt, "", NotesCategory::starred);
    EXPECT_EQ(model.filtered().size(), 1u);
    rebuild(std::nullopt, "two", NotesCategory::all);
    EXPECT_EQ(titles(model.filtered()), std::vector<std::string>{"Two"});
    store[0].isStarred = false;
    store[1].title = "Renamed";
    model.recordingsChanged();
    rebuild(std::nullopt, "renamed", NotesCategory::all);
    EXPECT_EQ(titles(model.filtered()), std::vector<std::string>{"Renamed"});
    rebuild(std::nullopt, "two", NotesCategory::all);
    EXPECT_TRUE(model.filtered().empty()) << "the old title is forgotten";
    // A recording added to the list is searched without a notice.
    store.push_back(recording("Three", kNow));
    rebuild(std::nullopt, "three", NotesCategory::all);
    EXPECT_EQ(titles(model.filtered()), std::vector<std::string>{"Three"});
    rebuild(std::nullopt, "", NotesCategory::starred);
    EXPECT_TRUE(model.filtered().empty());
}

// While the index is folded again between frames, a search need not wait for
// it: it answers from the texts as last folded, searches recordings the index
// does not hold one by one, and says so; asked again once the index is ready,
// it finds what the new texts hold too.
TEST_F(HomeFeedModelTest, ASearchWhileTheIndexFoldsAnswersFromItAsItStands) {
    store = {recording("One", kNow), recording("Two", kMonday)};
    model.prepareSearch(store);
    store[0].transcriptText = "the kickoff moved";
    store.push_back(recording("Kickoff three", kNow));
    model.recordingsChanged();

    model.rebuild(store, std::nullopt, "kickoff", NotesCategory::all, days, kNow, false);
    EXPECT_TRUE(model.answeredEarly());
    EXPECT_EQ(titles(model.filtered()), std::vector<std::string>{"Kickoff three"});
    while (model.prepareSearchSome(store, 8) != HomeFeedModel::Preparation::ready) {
    }
    model.rebuild(store, std::nullopt, "kickoff", NotesCategory::all, days, kNow, false);
    EXPECT_FALSE(model.answeredEarly());
    EXPECT_EQ(titles(model.filtered()), (std::vector<std::string>{"One", "Kickoff three"}));

    // Waiting for the index, the answer is whole at once.
    store[1].title = "Two kickoff";
    model.recordingsChanged();
    rebuild(std::nullopt, "kickoff", NotesCategory::all);
    EXPECT_FALSE(model.answeredEarly());
    EXPECT_EQ(titles(model.filtered()), (std::vector<std::string>{"One", "Two kickoff", "Kickoff three"}));
}

// Texts the index does not hold are searched as they are, a slice at a time:
// until the last of them is searched the model says it is still searching,
// and the answer is whole only then. The index answers for what it holds; a
// query typed on looks again only at what the one before found.
TEST_F(HomeFeedModelTest, TextsNotFoldedYetAreSearchedAsTheyAreAndTheAnswerIsWholeOnceAllAre) {
    store = {recording("One", kNow), recording("Two", kMonday)};
    store[1].summary = "The kickoff notes";
    model.prepareSearch(store);
    store.push_back(recording("Three", kNow));
    store.push_back(recording("Four", kMonday));
    store.push_back(recording("Five", kNow));
    store[2].transcriptText = "We moved the KICKOFF to Friday";
    store[4].transcriptText = "kickoffs are booked";
    model.recordingsChanged();
    model.setSearchSlice(std::chrono::nanoseconds(0));

    model.rebuild(store, std::nullopt, "kickoff", NotesCategory::all, days, kNow, false);
    ASSERT_TRUE(model.searching());
    std::vector<std::string> early = titles(model.filtered());
    while (!model.searchSome(store, std::chrono::nanoseconds(0))) {
    }
    model.rebuild(store, std::nullopt, "kickoff", NotesCategory::all, days, kNow, false);
    EXPECT_FALSE(model.searching());
    EXPECT_EQ(titles(model.filtered()), (std::vector<std::string>{"Two", "Three", "Five"}));
    for (const auto& title : early) EXPECT_NE(title, "One") << "what the search found so far is of the answer";

    const auto answer = [&](const char* query) {
        model.rebuild(store, std::nullopt, query, NotesCategory::all, days, kNow, false);
        while (model.canSearchMore()) {
            model.searchSome(store, std::chrono::nanoseconds(0));
            model.rebuild(store, std::nullopt, query, NotesCategory::all, days, kNow, false);
        }
        EXPECT_FALSE(model.searching()) << query;
        return titles(model.filtered());
    };
    EXPECT_EQ(answer("kickoffs"), std::vector<std::string>{"Five"});
    EXPECT_EQ(answer("friday"), std::vector<std::string>{"Three"});

    // A recording whose details are still to come is searched in its transcript as the index writes it;
    // one whose transcript can't be told yet keeps the search unfinished until its details come.
    store[3].detailsPending = true;
    store[4].detailsPending = true;
    store[4].transcriptText.reset();
    std::map<Uuid, std::optional<WrittenText>> written{{store[3].id, WrittenText{R"(the \"Friday\" call)", true, nullptr}},
                                                       {store[4].id, std::nullopt}};
    model.setPendingTranscripts([&](const Uuid& id) { return written.at(id); });
    model.recordingsChanged();
    model.rebuild(store, std::nullopt, "friday", NotesCategory::all, days, kNow, false);
    while (model.canSearchMore()) {
        model.searchSome(store, std::chrono::nanoseconds(0));
        model.rebuild(store, std::nullopt, "friday", NotesCategory::all, days, kNow, false);
    }
    EXPECT_TRUE(model.searching()) << "Five's transcript waits for its details";
    EXPECT_EQ(titles(model.filtered()), (std::vector<std::string>{"Three", "Four"}));
    store[4].detailsPending = false;
    store[4].transcriptText = "Friday again";
    model.recordingsChanged();
    EXPECT_EQ(answer("friday"), (std::vector<std::string>{"Three", "Four", "Five"}));
}

// A recording renamed, or its notes rewritten, after the index folded its texts is searched as it stands
// until the index folds it again: a search for its new words finds it at once, one for its old words does
// not, and either answer is whole. What did not change the index still answers for.
TEST_F(HomeFeedModelTest, ARecordingChangedSinceTheIndexFoldedItIsSearchedAsItStands) {
    store = {recording("Budget review", kNow), recording("Standup", kMonday), recording("Planning", kNow)};
    std::uint64_t saves = 0;
    std::map<Uuid, std::uint64_t> changedAt;
    model.setChanges([&] { return saves; }, [&](const Uuid& id) { return changedAt[id]; });
    ++saves;
    model.prepareSearch(store);
    const auto change = [&](AudioRecordingSession& r) {
        changedAt[r.id] = ++saves;
        model.recordingsChanged();
    };
    const auto search = [&](const char* query) {
        model.rebuild(store, std::nullopt, query, NotesCategory::all, days, kNow, false);
        EXPECT_TRUE(model.answeredEarly()) << query;
        EXPECT_FALSE(model.searching()) << query;
        return titles(model.filtered());
    };
    store[1].title = "Quarterly plan";
    change(store[1]);
    EXPECT_EQ(search("quarterly"), std::vector<std::string>{"Quarterly plan"});
    EXPECT_TRUE(search("standup").empty()) << "the old title is not the recording's any more";
    store[2].summary = "The budget moved to March";
    change(store[2]);
    EXPECT_EQ(search("budget"), (std::vector<std::string>{"Budget review", "Planning"}));

    // A change the library does not count as one (its details coming in) leaves the index answering.
    store[0].summary = "quarterly figures";
    model.recordingsChanged();
    EXPECT_EQ(search("quarterly"), std::vector<std::string>{"Quarterly plan"});
    while (model.prepareSearchSome(store, 8) != HomeFeedModel::Preparation::ready) {
    }
    model.rebuild(store, std::nullopt, "quarterly", NotesCategory::all, days, kNow, false);
    EXPECT_EQ(titles(model.filtered()), (std::vector<std::string>{"Budget review", "Quarterly plan"}));
}

// A recording folded while its details were still to come is in the index
// without its transcript: once they come, and until the index folds it again,
// it is searched as it is rather than answered by that entry.
TEST_F(HomeFeedModelTest, ARecordingFoldedBeforeItsDetailsCameIsSearchedAsItIsOnceTheyDo) {
    store = {recording("One", kNow), recording("Two", kMonday)};
    store[1].detailsPending = true;
    model.prepareSearch(store);
    store[1].detailsPending = false;
    store[1].transcriptText = "the kickoff moved";
    model.recordingsChanged();
    model.rebuild(store, std::nullopt, "kickoff", NotesCategory::all, days, kNow, false);
    EXPECT_FALSE(model.searching());
    EXPECT_EQ(titles(model.filtered()), std::vector<std::string>{"Two"});
}

// With a thread to fold on, a search while the texts are folded there answers
// from what is folded and searches the rest as it is, never folding here. A
// change that came meanwhile is read again; a model that goes while a fold
// runs stops it, and nothing it posts back is run.
TEST_F(HomeFeedModelTest, TextsFoldedElsewhereAnswerAsTheyArriveAndCompleteTheSearch) {
    test::ManualMain main;
    ManualExecutor folding;
    using P = HomeFeedModel::Preparation;
    auto elsewhere = std::make_unique<HomeFeedModel>(nullptr, &folding);
    int folded = 0;
    elsewhere->setOnProgress([&](bool taken) { folded += taken; });
    const auto readHere = [&] {
        P step;
        while ((step = elsewhere->prepareSearchSome(store, 8)) == P::reading) {
        }
        return step;
    };
    // Read here, room made and texts folded there, until the index follows the store.
    const auto foldElsewhere = [&] {
        for (int round = 0; round < 8 && readHere() != P::ready; ++round) {
            folding.drain();
            main.drain();
        }
        return elsewhere->prepareSearchSome(store, 8);
    };
    const auto search = [&](const char* query) {
        elsewhere->rebuild(store, std::nullopt, query, NotesCategory::all, days, kNow, false);
        return titles(elsewhere->filtered());
    };
    store = {recording("One", kNow), recording("Two", kMonday)};
    store[1].summary = std::string(400 << 10, 'x') + " kickoff";
    EXPECT_EQ(readHere(), P::folding);
    EXPECT_EQ(search("kickoff"), std::vector<std::string>{"Two"}) << "a long text not folded yet is searched as it is";
    EXPECT_TRUE(elsewhere->answeredEarly());

    EXPECT_EQ(foldElsewhere(), P::ready);
    EXPECT_EQ(folded, 1);
    EXPECT_EQ(search("kickoff"), std::vector<std::string>{"Two"});
    EXPECT_FALSE(elsewhere->answeredEarly());

    // Changed while a fold runs: the fold's texts answer first, the change after the next one.
    store[0].title = "One kickoff";
    elsewhere->recordingsChanged();
    EXPECT_EQ(readHere(), P::folding);
    store[1].summary = "moved";
    elsewhere->recordingsChanged();
    folding.drain();
    main.drain();
    EXPECT_EQ(folded, 2);
    EXPECT_EQ(search("kickoff"), (std::vector<std::string>{"One kickoff", "Two"}));
    EXPECT_EQ(foldElsewhere(), P::ready);
    EXPECT_EQ(search("kickoff"), std::vector<std::string>{"One kickoff"});

    // Gone while folding: the fold stops, and its answer is dropped.
    store[0].title = "Three";
    elsewhere->recordingsChanged();
    EXPECT_EQ(readHere(), P::folding);
    elsewhere.reset();
    folding.drain();
    main.drain();
    EXPECT_EQ(folded, 3) << "nothing the fold posts back runs once the model is gone";
}

// With a thread to read them on, the transcripts of recordings whose details
// are still to come are read there for a query, never here: until that read
// comes back the search is unfinished with nothing left to do here, and then
// its answer is whole. The read serves the same query after the recordings
// change; a model that goes while one runs drops what it posts back.
TEST_F(HomeFeedModelTest, TranscriptsStillToComeAreSearchedElsewhereAndServeTheQueryUntilItChanges) {
    test::ManualMain main;
    ManualExecutor scanning;
    auto elsewhere = std::make_unique<HomeFeedModel>();
    int told = 0;
    elsewhere->setScanning(&scanning, 2);
    elsewhere->setOnSearchProgress([&] { ++told; });
    store = {recording("One", kNow), recording("Two", kMonday), recording("Three", kNow), recording("Four", kMonday),
             recording("Kickoff five", kNow)};
    std::map<Uuid, std::optional<WrittenText>> written{
        {store[0].id, WrittenText{"we moved the KICKOFF", false, nullptr}},
        {store[1].id, WrittenText{"nothing planned", false, nullptr}},
        {store[2].id, WrittenText{R"(the \"kickoffs\" are booked)", true, nullptr}},
        {store[3].id, WrittenText{R"(a broken \u12 escape kickoff)", true, nullptr}}};
    for (int i = 0; i < 4; ++i) store[std::size_t(i)].detailsPending = true;
    int asked = 0;
    elsewhere->setPendingTranscripts([&](const Uuid& id) {
        ++asked;
        const auto found = written.find(id);
        return found == written.end() ? std::nullopt : found->second;
    });
    const auto search = [&](const char* query) {
        elsewhere->rebuild(store, std::nullopt, query, NotesCategory::all, days, kNow, false);
        return titles(elsewhere->filtered());
    };
    // What a turn of the main loop does: what came back is taken in, then the query asked again.
    const auto turn = [&](const char* query) {
        main.drain();
        if (!elsewhere->searchSome(store, std::chrono::seconds(1))) return false;
        search(query);
        return true;
    };

    EXPECT_EQ(search("kickoff"), std::vector<std::string>{"Kickoff five"}) << "only what is known here";
    EXPECT_TRUE(elsewhere->searching());
    EXPECT_FALSE(elsewhere->canSearchMore()) << "nothing is left to do here while the transcripts are read there";
    EXPECT_EQ(scanning.pending(), 2u) << "the read is shared between two tasks";
    EXPECT_FALSE(turn("kickoff"));
    EXPECT_EQ(told, 0);
    scanning.drain();
    EXPECT_EQ(told, 0) << "told on the main thread";
    ASSERT_TRUE(turn("kickoff"));
    EXPECT_EQ(told, 1);
    EXPECT_EQ(titles(elsewhere->filtered()), (std::vector<std::string>{"One", "Three", "Kickoff five"}));
    EXPECT_TRUE(elsewhere->searching()) << "Four's transcript can't be read until its details come";

    // Two's details come in with a transcript edited since it was written; the read serves the rest.
    store[1].detailsPending = false;
    store[1].transcriptText = "the kickoff is on";
    written.erase(store[1].id);
    elsewhere->recordingsChanged();
    EXPECT_EQ(search("kickoff"), (std::vector<std::string>{"One", "Two", "Three", "Kickoff five"}));
    EXPECT_EQ(scanning.pending(), 0u) << "the same query reads nothing again";

    // Typed on: read again for the new query.
    EXPECT_EQ(search("kickoffs"), std::vector<std::string>{}) << "nothing is known here yet";
    EXPECT_TRUE(elsewhere->searching());
    scanning.drain();
    ASSERT_TRUE(turn("kickoffs"));
    EXPECT_EQ(titles(elsewhere->filtered()), std::vector<std::string>{"Three"});

    // A new query while a read runs stops it; a model gone meanwhile drops what its read posts back.
    EXPECT_EQ(search("moved"), std::vector<std::string>{});
    ASSERT_GT(scanning.pending(), 0u);
    elsewhere.reset();
    scanning.drain();
    main.drain();
    EXPECT_EQ(told, 2) << "nothing the read posts back runs once the model is gone";
    EXPECT_GT(asked, 0);
}

TEST(FeedPreview, DecidesEachPress) {
    using K = FeedPreview::Action::Kind;
    const Uuid a = Uuid::random(), b = Uuid::random();
    EXPECT_EQ(FeedPreview::action(a, a, "A", true, true).kind, K::stop);
    EXPECT_EQ(FeedPreview::action(a, b, "A", true, true).kind, K::play);
    EXPECT_EQ(FeedPreview::action(a, std::nullopt, "A", false, true).kind, K::download);
    const auto refused = FeedPreview::action(a, std::nullopt, "Standup", false, false);
    EXPECT_EQ(refused.kind, K::refuse);
    EXPECT_EQ(refused.sentence, "The audio for \u201CStandup\u201D is not on this computer any more. "
                                "Its note, summary and transcript are still here.");
    EXPECT_EQ(FeedPreview::archiveFailure(FeedPreview::ArchiveFailure::needsKey, "x"),
              "This audio is encrypted end to end. Turn on sync on this computer to play it.");
    EXPECT_EQ(FeedPreview::archiveFailure(FeedPreview::ArchiveFailure::other, "Standup"),
              "The audio for \u201CStandup\u201D could not be downloaded from your archive. "
              "Check the connection and try again.");
}

} // namespace
} // namespace nembit
