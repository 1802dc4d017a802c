// Speakers across a fixture library: listed, renamed and merged through the
// row menus, the name sheet and the merge alert, checked in the saved index.
#include "ui/transcript/SpeakerManagementView.h"

#include "../capture/CaptureScreenshot.h"
#include "base/Clock.h"
#include "base/UserDefaults.h"
#include "library/RecordingStore.h"
#include "support/FileSizeLimit.h"
#include "support/QtTestApp.h"
#include "support/TempDir.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitToastView.h"
#include "ui/transcript/SheetHeader.h"
#include "ui/transcript/SpeakerNameSheet.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <memory>

namespace nembit {
namespace {

namespace fs = std::filesystem;

// One stretch of speech for add(), in seconds from the start of the recording. The end may lie
// before the start, as for Bob in "Retro" (6 to 5), which tests how such a segment is counted.
struct Turn {
    std::string name;
    double start;
    double end;
};

// Drives the speakers sheet as a user would, through row menus, the name sheet and the merge
// alert, over a real store in a temporary folder. Results are read from three sides: the profiles
// the view shows, the toast it raises, and the index file parsed again from disk. Time comes from
// a fake clock, so toasts expire without waiting.
class SpeakerManagementViewTest : public ::testing::Test {
protected:
    SpeakerManagementViewTest() { test::qtTestApp(); }
    // The view is dropped and its deferred deletions are run while the store and clock it refers
    // to still exist.
    void TearDown() override {
        view.reset();
        settle();
    }

    // Lets the interface come to rest. processEvents() leaves deferred deletions alone, so they
    // are sent by hand, and several rounds are run because handling one event can post another.
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    void add(const std::string& title, double createdAt, const std::vector<Turn>& turns) {
        AudioRecordingSession r;
        r.id = Uuid::random();
        r.title = title;
        r.createdAt = Date{createdAt};
        r.duration = 600;
        r.category = "Meeting";
        r.summary = "Notes stay as written.";
        r.localAudioURL = paths.recordings() / (title + ".wav");
        test::writeFile(r.localAudioURL, std::string(100, 'a'));
        // A recording without turns keeps its segments unset instead of holding an empty list.
        if (!turns.empty()) {
            std::vector<SpeakerSegment> segments;
            for (const Turn& t : turns)
                segments.push_back(SpeakerSegment::make(Uuid::random(), t.name, std::nullopt, t.start, t.end, "words"));
            r.speakerSegments = segments;
        }
        ASSERT_TRUE(store.add(r));
    }

    // Four recordings, one without speakers.
    void fixtureLibrary() {
        // Speaking time over these recordings: Ada 60 + 30 = 90 s, " Cy " 60 s, Speaker 1 10 + 5 +
        // 5 = 20 s, Bob 10 s plus a reversed segment, and the blank name 1 s.
        add("Kickoff", 400, {{"Speaker 1", 0, 10}, {"Ada", 10, 70}, {"Speaker 1", 70, 75}});
        add("Design review", 300, {{"Ada", 0, 30}, {"Bob", 30, 40}, {" Cy ", 40, 100}});
        add("Retro", 200, {{"Speaker 1", 0, 5}, {"", 5, 6}, {"Bob", 6, 5}});
        add("Voice memo", 100, {});
    }

    // Replaces any view from an earlier call. It uses EXPECT because gtest's ASSERT macros need a
    // function that returns void.
    SpeakerManagementView& open() {
        view = std::make_unique<SpeakerManagementView>(store, clock);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        settle();
        return *view;
    }

    // Finds a row by its exact name, blanks included, and gives nullptr when there is none. The
    // tests use that to show that a name has gone from the list.
    QWidget* row(const std::string& name) const {
        for (QWidget* r : view->rows())
            if (r->accessibleName().toStdString() == name) return r;
        return nullptr;
    }

    // Opens a row's menu from its "ellipsis" button.
    QMenu* menuOf(const std::string& name) {
        QWidget* r = row(name);
        EXPECT_NE(r, nullptr) << name;
        if (!r) return nullptr;
        // findChild() gives the first button inside the row, and the name check below confirms
        // that it is the one that opens the menu.
        auto* options = r->findChild<NembitButton*>();
        EXPECT_EQ(options->accessibleName().toStdString(), "Options for " + name);
        options->click();
        settle();
        // Null when no popup is open or the popup is not a menu, so callers check it before use.
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    }

    // Matches the whole text, so the ellipsis character in "Rename…" has to be given too. Null
    // when the menu has no such entry.
    static QAction* action(QMenu* menu, const QString& text) {
        for (QAction* a : menu->actions())
            if (a->text() == text) return a;
        return nullptr;
    }

    static QStringList texts(QMenu* menu) {
        QStringList out;
        for (QAction* a : menu->actions()) out << a->text();
        return out;
    }

    // Goes the whole way of a rename: the row's menu, the name sheet, then Return in its field.
    // Triggering an action from code does not close the menu, so it is closed here before the
    // sheet is used.
    void rename(const std::string& from, const QString& typed) {
        QMenu* menu = menuOf(from);
        ASSERT_NE(menu, nullptr);
        action(menu, QStringLiteral("Rename\u2026"))->trigger();
        menu->close();
        settle();
        SpeakerNameSheet* sheet = view->renameSheet();
        ASSERT_NE(sheet, nullptr);
        sheet->nameField()->setText(typed);
        QTest::keyClick(sheet->nameField(), Qt::Key_Return);
        settle();
    }

    // Picks the target from the submenu and answers the alert with Merge, or with Cancel when
    // `confirm` is false. Both names must match the listed ones exactly.
    void merge(const std::string& source, const std::string& target, bool confirm = true) {
        QMenu* menu = menuOf(source);
        ASSERT_NE(menu, nullptr);
        QAction* into = action(menu, QStringLiteral("Merge into"));
        ASSERT_NE(into, nullptr);
        ASSERT_NE(into->menu(), nullptr);
        action(into->menu(), QString::fromStdString(target))->trigger();
        menu->close();
        settle();
        QMessageBox* alert = view->mergeAlert();
        ASSERT_NE(alert, nullptr);
        for (QAbstractButton* b : alert->buttons())
            if (b->text() == (confirm ? QStringLiteral("Merge") : QStringLiteral("Cancel"))) b->click();
        settle();
    }

    // Speaker names and initials per recording title, as the index file holds them.
    std::map<std::string, std::vector<std::string>> savedSpeakers() const {
        std::map<std::string, std::vector<std::string>> out;
        const auto index = nlohmann::json::parse(test::readFile(store.fileURL()));
        for (const auto& r : index) {
            // operator[] makes the entry before the segments are looked at, so a recording without
            // speakers still appears, with an empty list.
            auto& names = out[r["title"].get<std::string>()];
            if (r.contains("speakerSegments"))
                for (const auto& s : r["speakerSegments"])
                    names.push_back(s["speakerName"].get<std::string>() + "|" + s["speakerInitial"].get<std::string>());
        }
        return out;
    }

    // Each row as its name and detail line, in the order shown, so one comparison covers order,
    // names and counts.
    std::vector<std::pair<std::string, std::string>> shownRows() const {
        std::vector<std::pair<std::string, std::string>> out;
        for (const SpeakerProfile& p : view->shownProfiles()) out.emplace_back(p.name, p.detailLine());
        return out;
    }

    // The order of these members matters: the paths come from the folder, the store takes the
    // paths, clock and defaults, and the view takes the store. Destruction runs backwards, so each
    // goes before what it uses.
    test::TempDir dir;
    AppPaths paths = AppPaths::underRoot(dir.path());
    FakeClock clock{Date{800000000.0}};
    UserDefaults defaults{fs::path()};
    RecordingStore store{paths, clock, defaults};
    std::unique_ptr<SpeakerManagementView> view;
};

TEST_F(SpeakerManagementViewTest, ListsEverySpeakerOfTheLibraryLongestFirst) {
    fixtureLibrary();
    SpeakerManagementView& v = open();
    EXPECT_EQ(v.header()->titleView()->plainText(), "Speakers");
    EXPECT_EQ(v.header()->subtitleView()->plainText(), "Across 4 recordings");
    EXPECT_EQ(v.emptyCard(), nullptr);
    // Bob's reversed segment (6 to 5) counts as a segment and as a recording but adds no time, so
    // he stays at 10 s. The name with blanks around it and the empty name are listed as they are
    // stored.
    const std::vector<std::pair<std::string, std::string>> expected{
        {"Ada", "2 segments \u00B7 1m 30s \u00B7 2 recordings"},
        {" Cy ", "1 segment \u00B7 1m 0s \u00B7 1 recording"},
        {"Speaker 1", "3 segments \u00B7 20s \u00B7 2 recordings"},
        {"Bob", "2 segments \u00B7 10s \u00B7 2 recordings"},
        {"", "1 segment \u00B7 1s \u00B7 1 recording"}};
    EXPECT_EQ(shownRows(), expected);
    ASSERT_EQ(v.rows().size(), 5);
    // The name is the second text in the row's child order.
    EXPECT_EQ(v.rows()[0]->findChildren<NembitText*>()[1]->plainText().toStdString(), expected[0].first);
    test::saveScreenshot(v, "speaker-management");
}

TEST_F(SpeakerManagementViewTest, AnEmptyDirectoryShowsTheEmptyCardAndStillCountsRecordings) {
    add("Voice memo", 100, {});
    SpeakerManagementView& v = open();
    EXPECT_EQ(v.header()->subtitleView()->plainText(), "Across 1 recording");
    ASSERT_NE(v.emptyCard(), nullptr);
    EXPECT_TRUE(v.rows().isEmpty());
    test::saveScreenshot(v, "speaker-management-empty");
    // With no speaker rows there are no options buttons, and the last button found is the one that
    // closes the sheet.
    v.findChildren<NembitButton*>().last()->click();
    EXPECT_FALSE(v.isVisible()) << "Done closes the sheet";
}

TEST_F(SpeakerManagementViewTest, RenamingRewritesEveryRecordingInOneSave) {
    fixtureLibrary();
    SpeakerManagementView& v = open();
    int saves = 0;
    // Counts the store's change signals, so a save for each recording would show up as 2 here.
    auto counted = store.recordingsChanged.connect([&] { ++saves; });

    QMenu* menu = menuOf("Speaker 1");
    ASSERT_NE(menu, nullptr);
    // The submenu lists the other speakers in the order of the rows and leaves out the one whose
    // menu it is.
    EXPECT_EQ(texts(menu), (QStringList{QStringLiteral("Rename\u2026"), QStringLiteral("Merge into")}));
    EXPECT_EQ(texts(action(menu, QStringLiteral("Merge into"))->menu()),
              (QStringList{"Ada", " Cy ", "Bob", ""}));
    menu->close();
    settle();

    // Speaker 1 speaks twice in "Kickoff" and once in "Retro": three segments change, but the
    // toast counts the two recordings.
    rename("Speaker 1", QStringLiteral("  Ada Lovelace "));
    EXPECT_EQ(saves, 1) << "one save for every recording renamed";
    ASSERT_TRUE(v.toast());
    EXPECT_EQ(v.toast()->message, "Renamed in 2 recordings.");
    ASSERT_NE(v.toastView(), nullptr);
    test::saveScreenshot(v, "speaker-management-renamed");
    const auto saved = savedSpeakers();
    // The initials are worked out again with the name, from "S1" to "AL". The blank name keeps "?"
    // and " Cy " keeps "C", as neither was renamed.
    EXPECT_EQ(saved.at("Kickoff"), (std::vector<std::string>{"Ada Lovelace|AL", "Ada|A", "Ada Lovelace|AL"}));
    EXPECT_EQ(saved.at("Retro"), (std::vector<std::string>{"Ada Lovelace|AL", "|?", "Bob|B"}));
    EXPECT_EQ(saved.at("Design review"), (std::vector<std::string>{"Ada|A", "Bob|B", " Cy |C"}));
    EXPECT_EQ(store.recordings()[0].summary, "Notes stay as written.");
    EXPECT_NE(row("Ada Lovelace"), nullptr);
    EXPECT_EQ(row("Speaker 1"), nullptr);

    // 2.4 s is just short of the limit, and the further 0.2 s makes 2.6 s, just past it.
    clock.advance(Clock::Duration(2.4));
    EXPECT_TRUE(v.toast());
    clock.advance(Clock::Duration(0.2));
    EXPECT_FALSE(v.toast()) << "a success toast clears itself after 2.5 seconds";
}

TEST_F(SpeakerManagementViewTest, RenameEdgeCases) {
    struct Case {
        std::string from;
        QString to;
        std::string toast;
        std::string nowListed;
    };
    // The typed name is compared after trimming, so blanks and a line break around "Ada" change
    // nothing, while a change of case alone is a real rename. The blank name occurs only in
    // "Retro", hence one recording.
    const std::vector<Case> cases{
        {"Ada", QStringLiteral("Ada"), "Nothing to rename.", "Ada"},
        {"Ada", QStringLiteral("  Ada \n"), "Nothing to rename.", "Ada"},
        {"Ada", QStringLiteral("ada"), "Renamed in 2 recordings.", "ada"},
        {"", QStringLiteral("Dee"), "Renamed in 1 recording.", "Dee"},
        // Taking another speaker's name joins the two, reported as a rename.
        {"Bob", QStringLiteral("Ada"), "Renamed in 2 recordings.", "Ada"},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh library: the recordings are cleared and saved, the audio
        // files removed and the four recordings added again. Otherwise the names and counts of one
        // case would carry into the next.
        store.recordingsForEditing().clear();
        store.save();
        fs::remove_all(paths.recordings());
        fixtureLibrary();
        open();
        rename(c.from, c.to);
        ASSERT_TRUE(view->toast()) << c.to.toStdString();
        EXPECT_EQ(view->toast()->message, c.toast) << c.to.toStdString();
        EXPECT_NE(row(c.nowListed), nullptr) << c.to.toStdString();
    }
    // The last case left one row with the combined counts.
    EXPECT_EQ(shownRows()[0], (std::pair<std::string, std::string>{"Ada", "4 segments \u00B7 1m 40s \u00B7 3 recordings"}));
    // Ada's 90 s and Bob's 10 s make 1m 40s over 2 + 2 segments. The recordings are counted once
    // each: both spoke in "Design review", so 2 and 2 make 3.
    EXPECT_EQ(row("Bob"), nullptr);
}

TEST_F(SpeakerManagementViewTest, MergingMovesEverySegmentAfterTheAlert) {
    fixtureLibrary();
    SpeakerManagementView& v = open();

    // Cancelling first leaves Bob in place, so the same merge can be confirmed afterwards.
    merge("Bob", "Ada", false);
    EXPECT_FALSE(v.toast()) << "Cancel merges nothing";
    EXPECT_NE(row("Bob"), nullptr);

    // Done step by step instead of through merge(), which would answer the alert before its
    // wording could be read.
    QMenu* menu = menuOf("Bob");
    action(action(menu, QStringLiteral("Merge into"))->menu(), QStringLiteral("Ada"))->trigger();
    menu->close();
    settle();
    ASSERT_NE(v.mergeAlert(), nullptr);
    EXPECT_EQ(v.mergeAlert()->text(), "Merge Bob into Ada?");
    EXPECT_EQ(v.mergeAlert()->informativeText(),
              "Every segment Bob spoke, in 2 recordings, will carry Ada's name instead. The two cannot be told apart "
              "again afterwards.");
    test::saveScreenshot(*v.mergeAlert(), "speaker-management-merge-alert");
    for (QAbstractButton* b : v.mergeAlert()->buttons())
        if (b->text() == QStringLiteral("Merge")) b->click();
    settle();
    ASSERT_TRUE(v.toast());
    EXPECT_EQ(v.toast()->message, "Merged Bob into Ada.");
    EXPECT_EQ(row("Bob"), nullptr);
    EXPECT_EQ(shownRows()[0], (std::pair<std::string, std::string>{"Ada", "4 segments \u00B7 1m 40s \u00B7 3 recordings"}));
    // The reversed segment moves to Ada as well, and its initial follows the new name.
    EXPECT_EQ(savedSpeakers().at("Retro"), (std::vector<std::string>{"Speaker 1|S1", "|?", "Ada|A"}));

    // A target with spaces around its name: the moved segments take the trimmed name, a row of their own.
    merge("Speaker 1", " Cy ");
    // The message quotes the target as it is listed, blanks included, which gives the two spaces
    // before "Cy".
    EXPECT_EQ(v.toast()->message, "Merged Speaker 1 into  Cy .");
    EXPECT_NE(row("Cy"), nullptr);
    EXPECT_NE(row(" Cy "), nullptr);

    // The target is the speaker with the empty name. There is no name to move the segments to, so
    // the source keeps its row.
    merge("Cy", "");
    EXPECT_EQ(v.toast()->message, "Nothing to merge.");
    EXPECT_NE(row("Cy"), nullptr);
}

TEST_F(SpeakerManagementViewTest, ASingleSpeakerCanOnlyBeRenamed) {
    // 59.9 s is shown as 59s: the seconds are cut, not rounded.
    add("Solo", 100, {{"Ada", 0, 59.9}});
    open();
    EXPECT_EQ(shownRows()[0].second, "1 segment \u00B7 59s \u00B7 1 recording");
    QMenu* menu = menuOf("Ada");
    ASSERT_NE(menu, nullptr);
    // With no other speaker to merge into, the submenu is left out altogether.
    EXPECT_EQ(texts(menu), QStringList{QStringLiteral("Rename\u2026")});
    menu->close();
}

TEST_F(SpeakerManagementViewTest, AFailedSaveLeavesEveryRecordingAsItWasOnScreenAndOnDisk) {
    fixtureLibrary();
    SpeakerManagementView& v = open();
    // The file and the rows are taken before the attempt, to be compared with what is there after
    // it.
    const std::string onDisk = test::readFile(store.fileURL());
    const auto before = shownRows();
    {
        // The limit lives only in this block, so it covers the rename and its save, and is lifted
        // before anything else is done.
        test::FileSizeLimit full(64);
        rename("Speaker 1", QStringLiteral("Ada Lovelace"));
    }
    ASSERT_TRUE(v.toast());
    EXPECT_EQ(v.toast()->kind, Toast::Kind::failure);
    EXPECT_EQ(v.toast()->message, "The library could not be saved, so no recording was renamed.");
    EXPECT_EQ(test::readFile(store.fileURL()), onDisk);
    EXPECT_EQ(shownRows(), before);
    EXPECT_NE(row("Speaker 1"), nullptr);
    // The recordings in memory must be back to the old name too, or the next successful save would
    // write the failed rename.
    for (const auto& r : store.recordings())
        if (r.speakerSegments) {
            for (const auto& s : *r.speakerSegments) EXPECT_NE(s.speakerName, "Ada Lovelace");
        }
    // Four times the 2.5 seconds after which a success toast goes away.
    clock.advance(Clock::Duration(10));
    EXPECT_TRUE(v.toast()) << "a failure stays until dismissed";
    v.toastView()->dismissButton()->click();
    settle();
    EXPECT_FALSE(v.toast());
}

} // namespace
} // namespace nembit
