// File › Export or send a recording… as the main window opens it: the recording it acts on.
#include "RigApp.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitSearchField.h"
#include "ui/kit/NembitText.h"
#include "ui/main/HomeFeedView.h"
#include "ui/main/MainView.h"
#include "ui/main/NoteRow.h"
#include "ui/recording/RecordingExportSheet.h"

#include <QAction>
#include <QClipboard>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>

#include <functional>
#include <vector>

namespace nembit {
namespace {

// Opens the export sheet through the File menu's own action and checks which recording it starts
// on. openSheet() triggers the action, lets the app settle and returns the sheet found under the
// main window; picked() then reads the title selected in it. The first test moves around a library
// of three recordings and confirms the pick by copying. The second starts from an empty library
// and adds a recording while the sheet is open.
class ExportCommandTest : public ::testing::Test, protected test::RigApp {
protected:
    void SetUp() override { start(); }
    void TearDown() override { app.reset(); }

    MainView* view() const { return qobject_cast<MainView*>(window()->centralWidget()); }
    // The command as its menu item (and Ctrl+E) gives it, and the sheet it opens.
    RecordingExportSheet* openSheet() {
        // If no item has this exact text, nothing is triggered and the search below finds no new
        // sheet, so a renamed command fails in the callers' null checks.
        for (QAction* menu : window()->menuBar()->actions())
            if (menu->text() == "&File")
                for (QAction* action : menu->menu()->actions())
                    if (action->text() == "Export or send a recording\u2026") {
                        EXPECT_EQ(action->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_E));
                        action->trigger();
                    }
        settle();
        const auto sheets = window()->findChildren<RecordingExportSheet*>();
        return sheets.isEmpty() ? nullptr : sheets.back();
    }
    // An empty selection gives an empty string, so a missing pick shows up as a failed comparison
    // and not as a call to front() on an empty list.
    static QString picked(RecordingExportSheet& sheet) {
        const auto items = sheet.recordingList()->selectedItems();
        return items.isEmpty() ? QString() : items.front()->text();
    }
    void close(RecordingExportSheet* sheet) {
        sheet->close();
        settle();
    }
};

TEST_F(ExportCommandTest, TheSheetPicksTheRecordingOpenOrChosenInTheFeedAndElseTheNewest) {
    // The smaller number is the newer recording: standup is the newest, and budget sits in the
    // middle so that neither end of the list could give it by chance.
    add("standup", 1);
    const AudioRecordingSession budget = add("budget", 5);
    add("retro", 9);
    window()->show();
    settle();
    struct Case {
        const char* where;
        std::function<void()> go;
        QString picked;
    };
    const std::vector<Case> cases{
        {"on budget's page", [&] { view()->openRecording(budget.id); }, "budget"},
        {"with budget's row chosen in the feed",
         [&] {
             // The previous case left budget's page open, so the feed has to be back and settled
             // before a row in it can take the focus.
             view()->goHome();
             settle();
             view()->feed()->focusRecording(budget.id);
         },
         "budget"},
        {"in the feed's search",
         [&] { view()->feed()->searchField()->field()->setFocus(); }, "standup"},
        {"on the to-dos", [&] { view()->setSelection(NavigationItem::todos()); }, "standup"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        c.go();
        settle();
        RecordingExportSheet* sheet = openSheet();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(picked(*sheet), c.picked);
        // What the sheet acts on is the pick.
        sheet->copyButton()->click();
        EXPECT_TRUE(QApplication::clipboard()->text().contains(c.picked)) << QApplication::clipboard()->text().toStdString();
        // Checks against a title that was not picked: for budget that is standup, and for standup
        // it is budget.
        EXPECT_FALSE(QApplication::clipboard()->text().contains(c.picked == "budget" ? "standup" : "budget"));
        // Closed before the next case, so that each case opens the sheet anew from its own place
        // in the app.
        close(sheet);
    }
}

TEST_F(ExportCommandTest, WithAnEmptyLibraryTheSheetSaysThereIsNothingToExport) {
    window()->show();
    settle();
    RecordingExportSheet* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->emptyLine()->isVisible());
    EXPECT_EQ(sheet->emptyLine()->plainText(), "There is nothing to export yet: the library has no recordings.");
    EXPECT_FALSE(sheet->recordingList()->isVisible());
    EXPECT_FALSE(sheet->exportButton()->isEnabled());
    EXPECT_FALSE(sheet->copyButton()->isEnabled());

    // A recording made while the sheet is open is listed and picked.
    add("standup", 1);
    settle();
    EXPECT_FALSE(sheet->emptyLine()->isVisible());
    EXPECT_TRUE(sheet->recordingList()->isVisible());
    EXPECT_EQ(picked(*sheet), "standup");
    EXPECT_TRUE(sheet->copyButton()->isEnabled());
}

} // namespace
} // namespace nembit
