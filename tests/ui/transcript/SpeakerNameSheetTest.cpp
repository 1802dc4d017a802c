// Naming a speaker by typing or by a quick-assign pick.
#include "ui/transcript/SpeakerNameSheet.h"

#include "../capture/CaptureScreenshot.h"
#include "support/QtTestApp.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitText.h"
#include "ui/main/ScreenParts.h"
#include "ui/transcript/SheetHeader.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace nembit {
namespace {

// Opens the name sheet with a chosen name, suggestions and note, and records what its callback
// hands back. Every name saved during a test lands in one list, so an empty list shows that
// nothing was saved by any sheet opened so far.
class SpeakerNameSheetTest : public ::testing::Test {
protected:
    SpeakerNameSheetTest() { test::qtTestApp(); }

    SpeakerNameSheet& open(const std::string& initialName, std::vector<std::string> suggestions = {},
                              std::optional<std::string> note = std::nullopt) {
        // Assigning destroys the sheet of an earlier call, so a reference from that call must not
        // be used again. The callback writes through `this` into the fixture.
        sheet = std::make_unique<SpeakerNameSheet>(QStringLiteral("Name ") + QString::fromStdString(initialName),
                                                      initialName, std::move(suggestions), std::move(note),
                                                      [this](const std::string& name) { saved.push_back(name); });
        sheet->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
        return *sheet;
    }

    std::vector<std::string> saved;
    // Declared after the list, so it is destroyed first and its callback cannot write to a list
    // that is gone.
    std::unique_ptr<SpeakerNameSheet> sheet;
};

TEST_F(SpeakerNameSheetTest, TheFieldOpensEmptyOnlyForATranscriptionLabel) {
    // A label is "Speaker" with a capital and a blank after it. What follows need not be a number,
    // as "Speaker  " shows, while "Speakers" and "speaker 2" are kept as names.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"Speaker 2", ""},       {"Speaker2", "Speaker2"},       {"speaker 2", "speaker 2"},
        {"Ada Lovelace", "Ada Lovelace"}, {"Speaker  ", ""}, {"Speakers", "Speakers"}};
    for (const auto& [initial, draft] : cases) {
        SpeakerNameSheet& s = open(initial);
        EXPECT_EQ(s.nameField()->text().toStdString(), draft) << initial;
        // Save follows the field from the start: a blank draft cannot be saved, a prefilled one
        // can.
        EXPECT_EQ(s.saveButton()->isEnabled(), !draft.empty()) << initial;
    }
}

TEST_F(SpeakerNameSheetTest, TypingANameSavesItTrimmedAndBlankTextSavesNothing) {
    SpeakerNameSheet& s = open("Speaker 1", {}, "Renames every part Speaker 1 spoke in this recording.");
    EXPECT_EQ(s.height(), 240) << "no quick-assign block without suggestions";
    EXPECT_TRUE(s.suggestionRows().isEmpty());
    ASSERT_NE(s.noteView(), nullptr);
    EXPECT_EQ(s.noteView()->plainText(), "Renames every part Speaker 1 spoke in this recording.");
    EXPECT_EQ(s.header()->titleView()->plainText(), "Name Speaker 1");
    test::saveScreenshot(s, "speaker-name-sheet");

    QTest::keyClicks(s.nameField(), " \t ");
    EXPECT_FALSE(s.saveButton()->isEnabled());
    QTest::keyClick(s.nameField(), Qt::Key_Return);
    EXPECT_TRUE(saved.empty());
    EXPECT_TRUE(s.isVisible()) << "Return on a blank name keeps the sheet open";

    // Set in one go, because the text carries a line break at its end. Only "Ada Lovelace" may
    // reach the callback.
    s.nameField()->setText(QStringLiteral("  Ada Lovelace \n"));
    EXPECT_TRUE(s.saveButton()->isEnabled());
    QTest::keyClick(s.nameField(), Qt::Key_Return);
    EXPECT_EQ(saved, std::vector<std::string>{"Ada Lovelace"});
    EXPECT_FALSE(s.isVisible());
}

TEST_F(SpeakerNameSheetTest, SavingTheUnchangedNameStillHandsItBack) {
    SpeakerNameSheet& s = open("Ada");
    EXPECT_EQ(s.noteView(), nullptr);
    // The sheet does not compare the names itself. Whoever receives the callback has to decide
    // that there is nothing to rename.
    s.saveButton()->click();
    EXPECT_EQ(saved, std::vector<std::string>{"Ada"});
}

TEST_F(SpeakerNameSheetTest, CancelAndEscapeNeverSave) {
    // Each way out gets a sheet of its own with a name that could be saved, so a save by mistake
    // would be seen in the list after the loop.
    for (const bool escape : {false, true}) {
        SpeakerNameSheet& s = open("Ada");
        if (escape) QTest::keyClick(s.nameField(), Qt::Key_Escape);
        else s.cancelButton()->click();
        EXPECT_FALSE(s.isVisible());
    }
    EXPECT_TRUE(saved.empty());
}

TEST_F(SpeakerNameSheetTest, AQuickAssignPickIsHandedBackExactlyWhateverTheFieldHolds) {
    std::vector<std::string> names;
    // Thirty different names from "Person 100" to "Person 129". The fourth is then given blanks
    // around it, to tell a pick from a typed name.
    for (int i = 0; i < 30; ++i) names.push_back("Person " + std::to_string(100 + i));
    names[3] = "  Grace Hopper ";
    SpeakerNameSheet& s = open("Speaker 1", names);
    EXPECT_EQ(s.height(), 460);
    ASSERT_EQ(s.suggestionRows().size(), 30);
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(s.suggestionRows()[i]->accessibleName().toStdString(), names[std::size_t(i)]);
    auto* scroll = s.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // The list's height is capped, so thirty rows do not stretch the sheet beyond its 460.
    EXPECT_LE(scroll->height(), 200);
    EXPECT_GT(scroll->widget()->height(), scroll->height()) << "thirty names scroll inside the card";
    test::saveScreenshot(s, "speaker-name-sheet-suggestions");

    s.nameField()->setText(QStringLiteral("Someone else"));
    // One click on a row saves and closes at once. The text in the field is ignored, and the
    // blanks stay, whereas a typed name is trimmed.
    QTest::mouseClick(s.suggestionRows()[3], Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(saved, std::vector<std::string>{"  Grace Hopper "});
    EXPECT_FALSE(s.isVisible());
}

} // namespace
} // namespace nembit
