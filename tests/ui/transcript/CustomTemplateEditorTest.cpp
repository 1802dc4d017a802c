// Writing and editing a custom template in its sheet.
#include "ui/transcript/CustomTemplateEditor.h"

#include "../capture/CaptureScreenshot.h"
#include "support/QtTestApp.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitText.h"
#include "ui/transcript/SheetHeader.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace nembit {
namespace {

// Opens one editor at a time and records what it saves, so a test can check both the fields on
// screen and the template handed back.
class CustomTemplateEditorTest : public ::testing::Test {
protected:
    // Creates the application before any test builds a widget.
    CustomTemplateEditorTest() { test::qtTestApp(); }
    void TearDown() override {
        editor.reset();
        settle();
    }
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // The reference stays valid until the next open() or TearDown(), which destroy the editor.
    // Waiting for exposure puts the window on screen before keys are sent to it. EXPECT is used
    // because ASSERT cannot appear in a function that returns a value.
    CustomTemplateEditor& open(CustomSummaryTemplate templ) {
        editor = std::make_unique<CustomTemplateEditor>(
            std::move(templ), [this](const CustomSummaryTemplate& t) { saved.push_back(t); });
        editor->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
        settle();
        return *editor;
    }

    // Presses the alert's button with this label; if none matches, nothing is pressed and the
    // caller's next checks have to show it. A failed ASSERT leaves this helper only, not the test.
    // Settling waits until the loop is over, since it carries out deferred deletes.
    void answerAlert(const QString& button) {
        QMessageBox* alert = editor->removeAlert();
        ASSERT_NE(alert, nullptr);
        for (QAbstractButton* b : alert->buttons())
            if (b->text() == button) b->click();
        settle();
    }

    QString title() const { return editor->header()->titleView()->plainText(); }

    // Receives one entry for each save, so an empty list shows that the editor handed nothing
    // back.
    std::vector<CustomSummaryTemplate> saved;
    // Declared after the list its callback writes to, so it is destroyed first.
    std::unique_ptr<CustomTemplateEditor> editor;
};

TEST_F(CustomTemplateEditorTest, ANewTemplateNeedsANameAndAHeadingBeforeItCanBeSaved) {
    CustomTemplateEditor& e = open(CustomTemplateEditor::blank());
    EXPECT_EQ(title(), "New template");
    EXPECT_FALSE(e.saveButton()->isEnabled());
    ASSERT_EQ(e.headingFields().size(), 1);
    EXPECT_FALSE(e.removeButtons()[0]->isEnabled()) << "a lone section cannot be removed";
    test::saveScreenshot(e, "template-editor-new");

    // A single space separates two rules: the title reacts to the raw text, while saving needs a
    // name that is not blank.
    QTest::keyClicks(e.nameField(), QStringLiteral(" "));
    EXPECT_EQ(title(), "Edit template") << "the title follows the name as typed";
    EXPECT_FALSE(e.saveButton()->isEnabled()) << "a name of spaces is no name";
    QTest::keyClicks(e.nameField(), QStringLiteral("Site walk"));
    EXPECT_FALSE(e.saveButton()->isEnabled()) << "no section has a heading yet";
    // Return in the name field is another way to save, so it must obey the same conditions as the
    // disabled button.
    QTest::keyClick(e.nameField(), Qt::Key_Return);
    EXPECT_TRUE(saved.empty());
    QTest::keyClicks(e.guidanceFields()[0], QStringLiteral("Only guidance"));
    EXPECT_FALSE(e.saveButton()->isEnabled()) << "guidance plays no part";
    QTest::keyClicks(e.headingFields()[0], QStringLiteral("Defects found"));
    EXPECT_TRUE(e.saveButton()->isEnabled());
    e.nameField()->clear();
    EXPECT_EQ(title(), "New template");
    EXPECT_FALSE(e.saveButton()->isEnabled());
}

TEST_F(CustomTemplateEditorTest, SavingTrimsTheNameAndDropsSectionsWithoutHeadings) {
    CustomSummaryTemplate templ = CustomTemplateEditor::blank();
    // Kept to show later that the surviving section is the original one and not a copy with a new
    // id.
    const Uuid firstId = templ.sections[0].id;
    CustomTemplateEditor& e = open(templ);
    e.nameField()->setText(QStringLiteral("  Site walk \n"));
    e.headingFields()[0]->setText(QStringLiteral("Defects found"));
    e.guidanceFields()[0]->setPlainText(QStringLiteral(" each defect, where it is "));
    e.addSectionButton()->click();
    e.addSectionButton()->click();
    settle();
    ASSERT_EQ(e.headingFields().size(), 3);
    for (NembitButton* remove : e.removeButtons()) EXPECT_TRUE(remove->isEnabled());
    // Of three sections, the second has guidance but no heading and the third has a heading of
    // spaces. Both must be dropped on saving, which leaves one.
    e.guidanceFields()[1]->setPlainText(QStringLiteral("Guidance under no heading"));
    e.headingFields()[2]->setText(QStringLiteral("   "));
    test::saveScreenshot(e, "template-editor-sections");

    QTest::keyClick(e.nameField(), Qt::Key_Return);
    ASSERT_EQ(saved.size(), 1u);
    const CustomSummaryTemplate& result = saved[0];
    EXPECT_EQ(result.id, templ.id);
    // The editor hands the template back without a time of change, so setting one is left to
    // whoever receives it.
    EXPECT_FALSE(result.updatedAt);
    EXPECT_EQ(result.name, "Site walk");
    ASSERT_EQ(result.sections.size(), 1u);
    EXPECT_EQ(result.sections[0].id, firstId);
    EXPECT_EQ(result.sections[0].heading, "Defects found");
    EXPECT_EQ(result.sections[0].instruction, " each defect, where it is ") << "guidance is kept as written";
    EXPECT_FALSE(e.isVisible());
}

TEST_F(CustomTemplateEditorTest, RemovingASectionIsConfirmedAndReachesTheTemplateOnlyBySaving) {
    CustomSummaryTemplate templ;
    templ.id = Uuid::random();
    templ.name = "Site walk";
    templ.updatedAt = Date{800000000.0};
    // The second section has no heading, so the question must call it "Untitled". Its guidance
    // identifies it after the first section is removed.
    templ.sections = {{Uuid::random(), "Defects found", "each defect"}, {Uuid::random(), "", "loose notes"}};
    CustomTemplateEditor& e = open(templ);
    EXPECT_EQ(title(), "Edit template");

    e.removeButtons()[1]->click();
    settle();
    ASSERT_NE(e.removeAlert(), nullptr);
    EXPECT_EQ(e.removeAlert()->text(), "Remove this section?");
    EXPECT_EQ(e.removeAlert()->informativeText(), "\u201CUntitled\u201D comes out of this template when you save it.");
    answerAlert(QStringLiteral("Cancel"));
    // Reads the draft rather than the fields, to show that asking alone changed nothing in the
    // data.
    EXPECT_EQ(e.draft().sections.size(), 2u) << "Cancel keeps the section";

    e.removeButtons()[0]->click();
    settle();
    EXPECT_EQ(e.removeAlert()->informativeText(),
              "\u201CDefects found\u201D comes out of this template when you save it.");
    answerAlert(QStringLiteral("Remove"));
    ASSERT_EQ(e.headingFields().size(), 1);
    // The remaining section has moved from index 1 to 0 with its guidance intact. Being alone now,
    // it can no longer be removed.
    EXPECT_EQ(e.guidanceFields()[0]->toPlainText(), "loose notes");
    EXPECT_FALSE(e.removeButtons()[0]->isEnabled());

    // Leaving by Escape discards the draft, removal included.
    QTest::keyClick(e.nameField(), Qt::Key_Escape);
    EXPECT_FALSE(e.isVisible());
    EXPECT_TRUE(saved.empty());
}

TEST_F(CustomTemplateEditorTest, LongGuidanceScrollsInsideAFieldThreeLinesTall) {
    CustomTemplateEditor& e = open(CustomTemplateEditor::blank());
    QPlainTextEdit* guidance = e.guidanceFields()[0];
    // Height of the empty field, the baseline for growth: two lines must be taller than this,
    // three lines set the limit, and six lines must be no taller than three.
    const int oneLine = guidance->height();
    guidance->setPlainText(QStringLiteral("one\ntwo"));
    settle();
    const int twoLines = guidance->height();
    EXPECT_GT(twoLines, oneLine);
    guidance->setPlainText(QStringLiteral("one\ntwo\nthree"));
    settle();
    const int threeLines = guidance->height();
    guidance->setPlainText(QStringLiteral("one\ntwo\nthree\nfour\nfive\nsix"));
    settle();
    EXPECT_EQ(guidance->height(), threeLines);
    // A maximum above zero means there is text beyond the visible part, so the extra lines can be
    // reached rather than being cut off.
    EXPECT_GT(guidance->verticalScrollBar()->maximum(), 0) << "the rest scrolls inside";
}

} // namespace
} // namespace nembit
