// The library's pure views: to-dos, notes search and categories, speakers.
#include "library/NotesCategory.h"
#include "library/NotesSearch.h"
#include "library/SpeakerDirectory.h"
#include "library/TodoList.h"

#include <gtest/gtest.h>

#include <thread>

namespace nembit {
namespace {

// The id also goes into the audio path, so no two recordings share either. The optional fields are
// left unset, and each test fills in just those it is about.
AudioRecordingSession recording(std::string title, std::string category = "Meeting") {
    AudioRecordingSession r;
    r.id = Uuid::random();
    r.title = std::move(title);
    r.category = std::move(category);
    r.sourceDeviceName = "Microphone";
    r.localAudioURL = "/tmp/" + r.id.toString() + ".wav";
    return r;
}

// The owner comes before the flag, so a finished to-do without an owner has to pass {} in between.
ActionItem todo(std::string task, std::optional<std::string> assignee = std::nullopt, bool done = false) {
    ActionItem item;
    item.id = Uuid::random();
    item.task = std::move(task);
    item.assignee = std::move(assignee);
    item.isCompleted = done;
    return item;
}

SpeakerSegment segment(std::string name, double start, double end) {
    return SpeakerSegment::make(Uuid::random(), std::move(name), std::nullopt, start, end, "words");
}

// Keeps the task texts in the order of the entries, so that a comparison covers the order as well
// as the choice.
std::vector<std::string> tasks(const std::vector<TodoList::Entry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.item.task);
    return out;
}

// ---- To-dos

TEST(TodoList, FiltersByFolderStatusAndSearch) {
    const Uuid acme = Uuid::random();
    auto planning = recording("Sprint planning");
    planning.clientFolderId = acme;
    // The place of the name matters. "call Bob" has a space before it and "Bob sends" has none, so
    // the search " bob" finds the first alone. The owner "bob" further down has no space before it
    // either.
    planning.actionItems = std::vector{todo("call Bob about the budget"), todo("Bob sends the slides"),
                                       todo("Book the room", std::string("Priya"), true)};
    auto unfiled = recording("Roadmap review");
    unfiled.actionItems =
        std::vector{todo("Draft the roadmap", std::string("bob")), todo("Archive old tickets", {}, true)};
    auto empty = recording("Coffee chat");
    // A list with no items, where the recording added last in the next statement has no list at
    // all. Neither may yield an entry.
    empty.actionItems = std::vector<ActionItem>{};
    const std::vector all{planning, unfiled, empty, recording("No notes")};

    struct Case {
        const char* what;
        std::optional<Uuid> folder;
        TodoList::Status status;
        const char* search;
        std::vector<std::string> tasks;
    } cases[] = {
        {"open, everywhere",
         std::nullopt,
         TodoList::Status::open,
         "",
         {"call Bob about the budget", "Bob sends the slides", "Draft the roadmap"}},
        {"blank search keeps all",
         std::nullopt,
         TodoList::Status::all,
         " \n ",
         {"call Bob about the budget", "Bob sends the slides", "Book the room", "Draft the roadmap",
          "Archive old tickets"}},
        {"leading space is part of the search",
         std::nullopt,
         TodoList::Status::all,
         " bob",
         {"call Bob about the budget"}},
        {"capitals find small letters, owners count",
         std::nullopt,
         TodoList::Status::all,
         "BOB",
         {"call Bob about the budget", "Bob sends the slides", "Draft the roadmap"}},
        {"found through the recording's title",
         std::nullopt,
         TodoList::Status::all,
         "sprint",
         {"call Bob about the budget", "Bob sends the slides", "Book the room"}},
        {"completed in a folder", acme, TodoList::Status::completed, "", {"Book the room"}},
        {"folder without a match", Uuid::random(), TodoList::Status::all, "", {}},
        {"nothing else is searched", std::nullopt, TodoList::Status::all, "coffee", {}},
    };
    // Entries follow the order of the library and, within a recording, the order of its list. The
    // "coffee" case matches a title, but that recording has no to-dos, so a matching title alone
    // brings nothing back.
    for (const auto& c : cases)
        EXPECT_EQ(tasks(TodoList::entries(all, c.folder, c.status, c.search)), c.tasks) << c.what;

    const auto entries = TodoList::entries(all, acme, TodoList::Status::all, "");
    EXPECT_EQ(entries[0].recording, planning);
    // An entry goes by the id of its to-do, not of its recording, since several entries can come
    // from one recording.
    EXPECT_EQ(entries[0].id(), planning.actionItems->at(0).id);
    EXPECT_EQ(TodoList::statusFromRaw(1), TodoList::Status::completed);
    EXPECT_EQ(TodoList::statusFromRaw(3), std::nullopt);
}

TEST(TodoList, BriefForACodingAgent) {
    auto r = recording("App review");
    // One open to-do with an owner and one finished without, so both kinds of checkbox are seen
    // and the owner's part is left out when there is none. The asterisks must come through
    // unescaped.
    r.actionItems = std::vector{todo("Fix the login crash", std::string("Sam")), todo("Tidy *margins*", {}, true)};
    const auto entries = TodoList::entries({r}, std::nullopt, TodoList::Status::all, "");

    EXPECT_EQ(TodoList::exportText(std::string("Acme"), entries),
              "# Acme: to-dos for Claude Code\n"
              "\n"
              "Go through these to-dos and help plan or build them:\n"
              "\n"
              "- [ ] Fix the login crash (@Sam) (from App review)\n"
              "- [x] Tidy *margins* (from App review)");
    // Without a client the heading speaks of all clients. With no entries the text ends in a line
    // break after the introduction, whereas a list ends right after its last item.
    EXPECT_EQ(TodoList::exportText(std::nullopt, {}),
              "# All clients: to-dos for Claude Code\n\nGo through these to-dos and help plan or build them:\n");
}

// ---- Notes search and categories

TEST(NotesSearch, LooksInTheSearchedTextsOnly) {
    auto r = recording("Quarterly Budget Review");
    r.summary = "We agreed the café launch date.";
    r.transcriptText = "Let's talk about the hiring plan.";
    r.calendarEventTitle = "Finance sync";
    r.actionItems = std::vector{todo("Send figures", std::string("Priya Shah"))};
    // These notes and the key points below are not searched. Their words occur nowhere else in the
    // recording, so a hit on them could only come from those fields.
    r.userNotes = "secret ingredient";
    r.keyPoints = std::vector<std::string>{"keypoint-only"};

    // A query is trimmed at its ends and then looked for as one phrase, with letter case ignored
    // and accents kept. That is why a doubled space inside it fails, and why "budget hiring" does
    // not match although each word is found in some field. A query that is blank after trimming
    // matches everything.
    struct Case {
        const char* query;
        bool matches;
    } cases[] = {
        {"  budget \n", true},   {"hiring plan", true}, {"FINANCE", true},   {"priya shah", true},
        {"send figures", true},  {"Café", true},        {"cafe", false},     {"budget hiring", false},
        {"hiring  plan", false}, {"secret", false},     {"keypoint", false}, {" \n\t", true},
    };
    NotesSearchIndex index;
    index.refresh({r});
    for (const auto& c : cases) {
        // The direct search and the index are two ways to the same answer, so each query goes
        // through both.
        EXPECT_EQ(NotesSearch::matches(r, c.query), c.matches) << c.query;
        EXPECT_EQ(index.matching(c.query), std::vector<bool>{c.matches}) << c.query;
    }
    EXPECT_TRUE(NotesSearch::matches(recording("Bare"), "   "));
}

TEST(NotesSearch, IndexFollowsTheLibraryAsItChanges) {
    auto a = recording("Alpha kickoff");
    auto b = recording("Beta retro");
    auto c = recording("Gamma");
    c.transcriptText = "the kickoff was moved";
    NotesSearchIndex index;
    index.refresh({a, b, c});
    // The ids come in library order, whichever field the word was found in: the title for the
    // first, the transcript for the last.
    EXPECT_EQ(index.matchingIds("kickoff"), (std::vector{a.id, c.id}));

    // An edited title, a removed recording and a new one are all seen.
    b.title = "Beta kickoff";
    auto d = recording("Delta");
    d.actionItems = std::vector{todo("Plan the KICKOFF")};
    // The order changes together with the content, and one recording is gone. The index has to
    // match what it holds to recordings by more than their position, or the answers below would
    // belong to the wrong ones.
    index.refresh({d, b, a});
    EXPECT_EQ(index.matchingIds("kickoff"), (std::vector{d.id, b.id, a.id}));
    // The flags stand for the recordings of the last refresh, one each. The only "retro" was in
    // the title that was replaced, so a hit here would mean that old text was kept.
    EXPECT_EQ(index.matching("retro"), (std::vector{false, false, false}));
    // A hit that ends inside an accented letter is skipped, later hits still count.
    auto e = recording("Résumé");
    e.summary = "resume the plan";
    index.refresh({e});
    EXPECT_EQ(index.matching("resum"), std::vector{true});
    EXPECT_EQ(index.matching("resume"), std::vector{true});
    // With the summary gone only the accented title is left, and plain "resume" must not match it.
    // The two hits before this came from the summary.
    e.summary.reset();
    index.refresh({e});
    EXPECT_EQ(index.matching("resume"), std::vector{false});
}

// The index keeps its last answers and looks for a query typed on only among
// what its start found; every answer is still the one a fresh search gives.
TEST(NotesSearch, QueriesTypedOnAndTakenBackAnswerAsAFreshSearch) {
    // "planning 1" is found in both of the first titles, but "planning 12" in only the first.
    // Taking back the 2 has to bring the second one back, so a narrowed answer must not replace
    // the wider one.
    std::vector<AudioRecordingSession> library{recording("Weekly planning 12"), recording("Weekly planning 1"),
                                               recording("Plan"), recording("cat")};
    // A q with an accent that no letter holds: "q" alone does not match it, "q" and the accent does.
    library[2].summary = "q\u0301 marks the spot";
    library[3].transcriptText = "a quiet quarter";
    NotesSearchIndex index;
    index.refresh(library);
    // The library is captured by reference, so the comparison always uses the recordings as they
    // stand at the time of the call.
    const auto fresh = [&](const char* query) {
        std::vector<bool> hits;
        for (const auto& r : library) hits.push_back(NotesSearch::matches(r, query));
        return hits;
    };
    // Going from "q" to the q with an accent is the step where narrowing would go wrong. The third
    // recording does not match the first query but does match the second, so looking only among
    // the earlier hits would miss it. "dog" at the end shares no start with the others and finds
    // nothing yet.
    for (const char* query : {"p", "pl", "plan", "planning", "planning 1", "planning 12", "planning 1", "planning",
                              "q", "q\u0301", "q\u0301 ", "q", "qu", "qui", "qu", "dog"})
        EXPECT_EQ(index.matching(query), fresh(query)) << query;

    // A text edited in place to one of the same length is seen, and the kept answers go with it.
    library[3].title = "dog";
    // The last query above was also "dog", and its answer was all false. If that answer outlived
    // the refresh, the new title would not be found.
    index.refresh(library);
    EXPECT_EQ(index.matching("dog"), (std::vector{false, false, false, true}));
}

// Six meetings whose transcripts speak of the budget, indexed, then two of them edited.
std::vector<AudioRecordingSession> editedAfterIndexing(NotesSearchIndex& index) {
    std::vector<AudioRecordingSession> library;
    for (int i = 0; i < 6; ++i) {
        library.push_back(recording("Meeting " + std::to_string(i)));
        // The padding gives the texts enough bulk that a refresh with a budget of 150 needs
        // several steps, which the test of slices depends on.
        library.back().transcriptText = std::string(100, 'x') + " budget";
    }
    index.refresh(library);
    // Edited after the refresh, so the index still answers from the old texts while the returned
    // library has the new ones. The callers test how that gap is closed.
    library[4].title = "Retro";
    library[1].transcriptText = "hiring";
    return library;
}

// What a search of each recording on its own finds.
std::vector<bool> freshAnswer(const std::vector<AudioRecordingSession>& library, const char* query) {
    // Bypasses the index altogether, so an answer kept there by mistake cannot hide in the
    // expected value.
    std::vector<bool> fresh;
    for (const auto& r : library) fresh.push_back(NotesSearch::matches(r, query));
    return fresh;
}

// A refresh done a slice at a time between frames ends as a whole one would;
// until it ends, queries answer as before it, and one started over for a
// library changed meanwhile sees that change too.
TEST(NotesSearch, ARefreshInSlicesEndsAsAWholeOne) {
    NotesSearchIndex index;
    auto library = editedAfterIndexing(index);
    int slices = 0;
    // True is returned once the refresh is complete, so the body runs only between slices. That is
    // where the old answers must still hold, although the fifth title is already "Retro".
    while (!index.refreshSome(library, 150)) {
        ++slices;
        EXPECT_EQ(index.matching("retro"), std::vector<bool>(6, false)) << "slice " << slices;
        if (slices == 2) {
            library[0].title = "Retro too";
            // The recording just changed may have been read in an earlier slice. Dropping the work
            // done so far makes the next call begin again and see the new title.
            index.abandonRefresh();
        }
    }
    // Makes sure the change in the middle really took place, and that more work was left after it.
    // With a larger budget the loop could end before its second pass and the test would prove
    // little.
    EXPECT_GT(slices, 2);
    for (const char* query : {"retro", "budget", "hiring", "meeting"})
        EXPECT_EQ(index.matching(query), freshAnswer(library, query)) << query;
}

// A refresh folded on another thread reads here, copies what changed into
// room made there, folds there from the copies (the recordings may change
// meanwhile), and is taken in whole; one begun before the index changed is
// refused, and the index stays as it was.
TEST(NotesSearch, ASnapshotFoldedOnAnotherThreadEndsAsAWholeRefresh) {
    using R = NotesSearchIndex::Reading;
    NotesSearchIndex index;
    auto library = editedAfterIndexing(index);
    // 300 << 10 is 307200 characters, enough to make the reading stop and ask for room instead of
    // copying the text at once.
    library[1].transcriptText = "hiring " + std::string(300 << 10, 'y');
    // Reads on until the step is something other than reading, so the caller gets either a request
    // for room or the word that the snapshot is whole.
    const auto readAll = [&] {
        R step;
        while ((step = index.snapshotSome(library, 150)) == R::reading) {
        }
        return step;
    };
    ASSERT_EQ(readAll(), R::needsRoom) << "a long text is copied into room made elsewhere";
    NotesSearchIndex::Room room;
    // The size is read on this thread, while the capture is set up, so the other thread never
    // touches the index. The join comes before the room is handed over, so it is complete by then.
    std::thread([&room, size = index.roomNeeded()] { room = NotesSearchIndex::Room(size); }).join();
    index.giveRoom(room);
    // With the room in place the same call goes on to the end.
    ASSERT_EQ(readAll(), R::whole);
    auto snapshot = index.takeSnapshot();
    // Copied before the edits below. The snapshot has to answer for the library as it was read, so
    // this copy and not the changed library gives the expected results.
    const auto asTaken = library;
    library[4].title = "Changed after the snapshot";
    library[1].transcriptText = "budget";
    EXPECT_EQ(index.matching("retro"), std::vector<bool>(6, false)) << "the index answers as before until it takes it in";
    // Folding works on the snapshot's own copies, which is why the recordings could be edited
    // first. The join has to come before the snapshot is used again here.
    std::thread([&] { EXPECT_TRUE(snapshot.fold()); }).join();
    ASSERT_TRUE(index.adopt(snapshot));
    // "changed" stands only in the title set after the snapshot, so its answer must be all false.
    for (const char* query : {"retro", "budget", "hiring", "meeting", "changed"})
        EXPECT_EQ(index.matching(query), freshAnswer(asTaken, query)) << query;

    // Begun, then the index refreshed here: out of date.
    ASSERT_EQ(readAll(), R::whole);
    auto late = index.takeSnapshot();
    library[0].title = "Standup";
    // This moves the index on while the snapshot is still outstanding. The snapshot was taken
    // before the title "Standup" was set, so accepting it would bring back the older text.
    index.refresh(library);
    late.fold();
    EXPECT_FALSE(index.adopt(late));
    // The refused snapshot left the refreshed index alone: both the new title and the edit made
    // after the first snapshot are found.
    EXPECT_EQ(index.matching("standup"), (std::vector{true, false, false, false, false, false}));
    EXPECT_EQ(index.matching("changed after"), (std::vector{false, false, false, false, true, false}));
}

TEST(NotesCategory, MembershipFollowsTheTemplate) {
    struct Case {
        const char* category;
        bool starred;
        // The expected groups, listed in the order of allCases, because the loop below collects
        // them that way. Being starred depends on the flag alone and goes with any template. A
        // template that is not known belongs to no group of its own.
        std::vector<NotesCategory> in;
    } cases[] = {
        {"Meeting", false, {NotesCategory::all, NotesCategory::meetings}},
        {"Sales call", false, {NotesCategory::all, NotesCategory::meetings}},
        {"Phone Call", false, {NotesCategory::all, NotesCategory::meetings}}, // old name, renamed
        {"IT team meeting", false, {NotesCategory::all, NotesCategory::meetings, NotesCategory::technical}},
        {"Tech review", false, {NotesCategory::all, NotesCategory::technical}},
        {"Let nembit choose", true, {NotesCategory::all, NotesCategory::starred}},
        {"SOAP notes", false, {NotesCategory::all}},
        {"My own template", true, {NotesCategory::all, NotesCategory::starred}},
        {"meeting", false, {NotesCategory::all}}, // names are exact
    };
    for (const auto& c : cases) {
        auto r = recording("R", c.category);
        r.isStarred = c.starred;
        std::vector<NotesCategory> in;
        for (auto v : NotesCategory::allCases)
            if (NotesCategory(v).includes(r)) in.push_back(v);
        EXPECT_EQ(in, c.in) << c.category;
    }
    EXPECT_EQ(NotesSearch::templateCategory("Q&A Call"), "Calls and interviews");
    EXPECT_EQ(NotesSearch::templateCategory("Lecture / study"), "Notes, study and teaching");
    EXPECT_EQ(NotesSearch::templateCategory("Unknown"), std::nullopt);

    const auto technical = NotesCategory::fromRaw("technical");
    ASSERT_TRUE(technical);
    EXPECT_EQ(technical->title(), "Technical");
    EXPECT_EQ(technical->iconName(), "wrench");
    EXPECT_EQ(NotesCategory(NotesCategory::all).iconName(), "tray.full");
    // The raw value is in small letters and the title has a capital. Only the raw value is
    // accepted, so a title must not be stored in its place.
    EXPECT_FALSE(NotesCategory::fromRaw("Technical"));
}

// ---- Speakers

TEST(SpeakerDirectory, ProfilesAcrossTheLibrary) {
    auto one = recording("One");
    one.speakerSegments =
        std::vector{segment("Ana Lima", 0, 30), segment("ana lima", 30, 35), segment("Ana Lima", 40, 70.5),
                    segment("Speaker 1", 70, 60), segment("Ana Lima", 80, 100)};
    auto two = recording("Two");
    two.speakerSegments = std::vector{segment("Speaker 1", 0, 10), segment("", 10, 12)};
    auto three = recording("Three");
    three.speakerSegments = std::vector{segment("Speaker 1", 0, 1000)};
    const auto profiles = SpeakerDirectory::profiles({one, two, three, recording("Four")});

    // Ana Lima's time is 30 + 30.5 + 20 = 80.5 seconds. The segment of Speaker 1 that ends before
    // it starts counts as a segment but adds no time, so the total is 0 + 10 + 1000. Names are
    // told apart by letter case, and an empty name gets a question mark for its initials.
    const std::vector<SpeakerProfile> expected{
        {"Speaker 1", "S1", 3, 1010, 3},
        {"Ana Lima", "AL", 3, 80.5, 1},
        {"ana lima", "AL", 1, 5, 1},
        {"", "?", 1, 2, 1},
    };
    EXPECT_EQ(profiles, expected);
    EXPECT_TRUE(SpeakerDirectory::profiles({}).empty());

    struct Line {
        SpeakerProfile profile;
        const char* text;
    } lines[] = {
        {{"A", "A", 1, 59.9, 1}, "1 segment \u00B7 59s \u00B7 1 recording"},
        {{"A", "A", 14, 185, 2}, "14 segments \u00B7 3m 5s \u00B7 2 recordings"},
        {{"A", "A", 2, 60, 1}, "2 segments \u00B7 1m 0s \u00B7 1 recording"},
        {{"A", "A", 3, 3700, 3}, "3 segments \u00B7 61m 40s \u00B7 3 recordings"},
    };
    // Seconds are cut off and not rounded, so 59.9 shows as 59s. From 60 on, minutes are shown
    // too, and they are not turned into hours: 3700 seconds are 61 minutes and 40 seconds.
    for (const auto& l : lines) EXPECT_EQ(l.profile.detailLine(), l.text);
}

TEST(SpeakerDirectory, RenameEverywhereAndMerge) {
    auto one = recording("One");
    one.speakerSegments = std::vector{segment("Speaker 2", 0, 5), segment("Ana", 5, 9), segment("Speaker 2", 9, 12)};
    one.transcriptText = "unchanged";
    auto two = recording("Two");
    two.speakerSegments = std::vector{segment("Speaker 2", 0, 3)};
    auto three = recording("Three");
    // Differs from the name to be replaced only in its first letter, so this recording must not be
    // among the changed ones.
    three.speakerSegments = std::vector{segment("speaker 2", 0, 3)};
    const std::vector library{one, two, three, recording("Four")};

    // The new name is trimmed first, and the initials come from the function passed in. Only
    // recordings that changed are returned, in library order, so a caller knows which to save.
    const auto changed = SpeakerDirectory::renameEverywhere("Speaker 2", "  ana lima \n", library, speakerInitials);
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_EQ(changed[0].id, one.id);
    EXPECT_EQ(changed[1].id, two.id);
    // Built from the original, so the comparison also covers what must stay: the other speaker's
    // segment, the times, the ids and the transcript.
    auto expectedOne = one;
    for (auto& s : *expectedOne.speakerSegments)
        if (s.speakerName == "Speaker 2") {
            s.speakerName = "ana lima";
            s.speakerInitial = "AL";
        }
    EXPECT_EQ(changed[0], expectedOne);

    // The same name, or one that is blank after trimming, changes nothing, and so no recording is
    // returned.
    for (const char* same : {"Speaker 2", "   ", ""})
        EXPECT_TRUE(SpeakerDirectory::renameEverywhere("Speaker 2", same, library, speakerInitials).empty()) << same;

    // Merging: one speaker takes the other's name and they count as one.
    const auto merged = SpeakerDirectory::renameEverywhere("Speaker 2", "Ana", library, speakerInitials);
    auto after = library;
    // The changed recordings happen to be the first two of the library, so their positions line up
    // here.
    after[0] = merged[0];
    after[1] = merged[1];
    const auto profiles = SpeakerDirectory::profiles(after);
    // The times add up to 5 + 4 + 3 + 3 = 15 seconds. Nothing marks which segments were renamed,
    // so the two speakers cannot be told apart afterwards.
    EXPECT_EQ(profiles[0], (SpeakerProfile{"Ana", "A", 4, 15, 2}));
}

TEST(SpeakerDirectory, NameSuggestions) {
    // The two lists are joined, exact repeats are dropped, and capitals sort before small letters,
    // so "Amy" and "amy" both stay. The last argument is the speaker's present name, which the
    // next call shows being left out.
    EXPECT_EQ(SpeakerDirectory::nameSuggestions({"Zoe", "amy"}, {"Amy", "Zoe"}, ""),
              (std::vector<std::string>{"Amy", "Zoe", "amy"}));
    EXPECT_EQ(SpeakerDirectory::nameSuggestions({"Zoe", "amy"}, {"Amy", "Zoe"}, "Zoe"),
              (std::vector<std::string>{"Amy", "amy"}));
    // The two spellings of Zoë, one with a single character and one with a combining mark, count
    // as the same name, and the first list's spelling is kept. The accented capital E sorts after
    // Z because the order goes by character codes, not by the alphabet.
    EXPECT_EQ(SpeakerDirectory::nameSuggestions({"Zo\u00EB"}, {"Zoe\u0308", "\u00C9mile"}, "Nobody"),
              (std::vector<std::string>{"Zo\u00EB", "\u00C9mile"}));
    EXPECT_EQ(SpeakerDirectory::nameSuggestions({"Ana"}, {}, "Speaker 1"), std::vector<std::string>{"Ana"});
}

} // namespace
} // namespace nembit
