// The template picker and speaker management as the recording screen shows them.
#include "ui/transcript/RecordingSheets.h"

#include "../capture/CaptureScreenshot.h"
#include "../recording/RecordingFixture.h"
#include "base/UserDefaults.h"
#include "library/SummaryResult.h"
#include "notes/CustomSummaryTemplateStore.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitSearchField.h"
#include "ui/recording/RecordingHeader.h"
#include "ui/transcript/CustomTemplateEditor.h"
#include "ui/transcript/DetailTemplatePicker.h"
#include "ui/transcript/SpeakerManagementView.h"
#include "ui/transcript/SpeakerNameSheet.h"
#include "ui/transcript/TranscriptPlainButton.h"
#include "ui/transcript/TranscriptSection.h"
#include "ui/main/ScreenParts.h"

#include <QLineEdit>
#include <QMenu>

namespace nembit {
namespace {

class RecordingSheetsTest : public test::RecordingScreenFixture {
protected:
    RecordingDetailView* openScreen(const Uuid& id) {
        LibraryServices s = services();
        s.customTemplates = &templates;
        s.resummarise = [this](const AudioRecordingSession& r, const std::string& name,
                               std::function<void(SummaryResult, std::exception_ptr)> done) {
            written.push_back(r.title + " as " + name);
            SummaryResult result;
            result.executiveSummary = "Written as " + name;
            done(result, nullptr);
        };
        screen = std::make_unique<RecordingDetailView>(s, id, [] {});
        screen->resize(1100, 860);
        screen->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
        settle();
        return screen.get();
    }

    template <typename Sheet>
    Sheet* shown() const {
        return screen->sheetDialog() ? screen->sheetDialog()->findChild<Sheet*>() : nullptr;
    }

    UserDefaults defaults{std::filesystem::path()};
    CustomSummaryTemplateStore templates{defaults, rig.clock};
    std::vector<std::string> written;
};

TEST_F(RecordingSheetsTest, AChosenTemplateOfTheUsersOwnWritesTheNotesAgain) {
    const AudioRecordingSession r = meeting();
    RecordingDetailView* s = openScreen(r.id);
    s->header()->templateChip()->click();
    settle();
    auto* picker = shown<DetailTemplatePicker>();
    ASSERT_NE(picker, nullptr) << "the template sheet is the picker, not a stand-in";
    EXPECT_EQ(picker->selectedName(), "Product review");
    EXPECT_EQ(picker->chooseButton()->text(), "Write the notes again");
    test::saveScreenshot(*s->sheetDialog(), "recording-template-sheet");

    picker->newTemplateButton()->click();
    settle();
    ASSERT_NE(picker->editor(), nullptr);
    picker->editor()->nameField()->setText(QStringLiteral("Site walk"));
    picker->editor()->headingFields()[0]->setText(QStringLiteral("Defects found"));
    picker->editor()->saveButton()->click();
    settle();
    ASSERT_EQ(templates.templates().size(), 1u);
    EXPECT_EQ(picker->selectedName(), "Site walk");
    ASSERT_TRUE(s->sheet()) << "saving the editor leaves the picker open";

    picker->chooseButton()->click();
    settle();
    EXPECT_EQ(written, std::vector<std::string>{"Roadmap planning as Site walk"});
    EXPECT_FALSE(s->sheet()) << "choosing closes the sheet";
    EXPECT_EQ(rig.store->recording(r.id)->category, "Site walk");
    EXPECT_EQ(rig.store->recording(r.id)->summary, "Written as Site walk");
    ASSERT_TRUE(s->toast());
    EXPECT_EQ(s->toast()->message, "Wrote the notes as Site walk.");

    // Escape leaves without writing anything.
    s->header()->templateChip()->click();
    settle();
    ASSERT_NE(shown<DetailTemplatePicker>(), nullptr);
    QTest::keyClick(shown<DetailTemplatePicker>()->searchField()->field(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(s->sheet());
    EXPECT_EQ(written.size(), 1u);
}

TEST_F(RecordingSheetsTest, TheTranscriptPaneNamesASpeakerThroughTheNameSheet) {
    const AudioRecordingSession r = meeting();
    const AudioRecordingSession other = meeting();
    RecordingDetailView* s = openScreen(r.id);
    s->setSelectedTab(RecordingDetailView::DetailTab::source);
    settle();
    ASSERT_NE(s->transcriptPane(), nullptr);
    ASSERT_FALSE(s->transcriptPane()->speakerButtons().empty());
    s->transcriptPane()->speakerButtons()[1]->click();
    settle();
    auto* sheet = s->findChild<SpeakerNameSheet*>();
    ASSERT_NE(sheet, nullptr) << "the pane opens the real name sheet";
    EXPECT_EQ(sheet->nameField()->text(), "Bob");
    ASSERT_EQ(sheet->suggestionRows().size(), 1) << "known names without the label itself";
    EXPECT_EQ(sheet->suggestionRows()[0]->accessibleName(), "Ada");
    test::saveScreenshot(*sheet, "transcript-name-sheet");

    sheet->nameField()->setText(QStringLiteral(" Bob Marley "));
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    settle();
    EXPECT_EQ(rig.store->recording(r.id)->speakerSegments->at(1).speakerName, "Bob Marley");
    EXPECT_EQ(rig.store->recording(r.id)->speakerSegments->at(1).speakerInitial, "BM");
    EXPECT_EQ(rig.store->recording(other.id)->speakerSegments->at(1).speakerName, "Bob") << "this recording only";
    EXPECT_EQ(s->transcriptPane()->namingSpeaker(), std::nullopt);
}

TEST_F(RecordingSheetsTest, SpeakersAreRenamedAcrossTheLibraryFromTheRecordingScreen) {
    const AudioRecordingSession r = meeting();
    const AudioRecordingSession other = meeting();
    RecordingDetailView* s = openScreen(r.id);
    s->openSheet(RecordingDetailView::DetailSheet::speakers);
    settle();
    auto* speakers = shown<SpeakerManagementView>();
    ASSERT_NE(speakers, nullptr) << "the speakers sheet is speaker management, not a stand-in";
    ASSERT_EQ(speakers->shownProfiles().size(), 2u);
    test::saveScreenshot(*s->sheetDialog(), "recording-speakers-sheet");

    speakers->menuFor(speakers->shownProfiles()[0], speakers)->actions()[0]->trigger();
    settle();
    ASSERT_NE(speakers->renameSheet(), nullptr);
    speakers->renameSheet()->nameField()->setText(QStringLiteral("Ada Lovelace"));
    speakers->renameSheet()->saveButton()->click();
    settle();
    EXPECT_EQ(speakers->toast()->message, "Renamed in 2 recordings.");
    for (const Uuid& id : {r.id, other.id})
        EXPECT_EQ(rig.store->recording(id)->speakerSegments->at(0).speakerName, "Ada Lovelace");

    QTest::keyClick(speakers, Qt::Key_Return);
    settle();
    EXPECT_FALSE(s->sheet()) << "Done closes the sheet";
}

} // namespace
} // namespace nembit
