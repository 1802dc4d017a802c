/*
 * Exercises the notes settings tab against a rig that holds real template and settings objects, so
 * a click in the tab is checked both on screen and in what was saved. Templates are created and
 * edited in a separate sheet, which writes to the store on Save and leaves it alone on Cancel. The
 * default template is stored as a name, not an identifier, and several checks follow from that.
 * Events are processed after a sheet or question closes, before the rows are read again.
 */
#include "settings/NotesSettingsModel.h"
#include "support/QtTestApp.h"
#include "support/SettingsRig.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitTag.h"
#include "ui/kit/NembitText.h"
#include "ui/settings/NotesSettingsTab.h"
#include "ui/settings/SettingsConfirmation.h"
#include "ui/settings/SettingsNote.h"
#include "ui/settings/TemplateEditorSheet.h"
#include "ui/settings/TemplateRow.h"
#include "SettingsShots.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolButton>

#include <gtest/gtest.h>

namespace nembit {
namespace {

// tab is declared after rig, so it is destroyed first, while the objects it was built on still
// exist.
class NotesSettingsTabTest : public ::testing::Test {
protected:
    QApplication& qt = test::qtTestApp();
    test::SettingsRig rig;
    std::unique_ptr<NotesSettingsTab> tab;

    // This is a call of its own and not part of SetUp, so that a test can put templates and a
    // default into the rig before the tab is built.
    void open() {
        tab = std::make_unique<NotesSettingsTab>(rig.notes());
        tab->resize(700, 520);
        tab->show();
        QApplication::processEvents();
    }
    // insert replaces the selected text and counts as an edit, so textEdited is emitted as it is
    // for a user's typing. setText would not emit it.
    static void type(QLineEdit* edit, const QString& text) {
        edit->selectAll();
        edit->insert(text);
    }
    // Events run first so that a sheet requested by the previous click can appear. EXPECT_NE does
    // not stop the test, so callers check the pointer again with ASSERT_NE before using it.
    TemplateEditorSheet* editor() {
        QApplication::processEvents();
        auto* sheet = tab->editor();
        EXPECT_NE(sheet, nullptr);
        return sheet;
    }
};

TEST_F(NotesSettingsTabTest, ANewTemplateIsWrittenCheckedAndListed) {
    open();
    ASSERT_NE(tab->emptyNote(), nullptr);
    EXPECT_EQ(tab->emptyNote()->textView()->plainText().toStdString(), NotesSettingsModel::emptyNote);
    EXPECT_EQ(tab->defaultPicker()->count(), int(SummaryTemplate::builtIn().size()));
    EXPECT_EQ(tab->defaultPicker()->currentText(), "Meeting");
    test::saveSettingsShots(*tab, QStringLiteral("settings-notes-empty"));

    tab->newTemplateButton()->click();
    auto* sheet = editor();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->titleView()->plainText(), "New template");
    // Problems are shown one at a time, the name before the sections: the blank heading is not
    // reported until the name is accepted.
    EXPECT_EQ(sheet->problemView()->plainText(), "Give the template a name.");
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    ASSERT_EQ(sheet->removeButtons().size(), 1);
    EXPECT_FALSE(sheet->removeButtons()[0]->isEnabled()) << "the only section stays";

    // The clash with the built-in Meeting is found despite the spaces and the small m, so names
    // are compared trimmed and without regard to case. The message repeats the trimmed text as it
    // was typed.
    type(sheet->nameField(), " meeting ");
    EXPECT_EQ(sheet->problemView()->plainText(), "A built-in template is already called meeting.");
    type(sheet->nameField(), "Site inspection");
    EXPECT_EQ(sheet->problemView()->plainText(), "Add at least one section with a heading.");
    type(sheet->headingFields()[0], "Hazards");
    sheet->instructionFields()[0]->setPlainText("Anything unsafe");
    sheet->addSectionButton()->click();
    ASSERT_EQ(sheet->headingFields().size(), 2);
    EXPECT_TRUE(sheet->removeButtons()[1]->isEnabled());
    type(sheet->headingFields()[1], "Actions");
    EXPECT_FALSE(sheet->problemView()->isVisibleTo(sheet));
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    test::saveSettingsShots(*sheet, QStringLiteral("settings-notes-template-editor"));
    sheet->saveButton()->click();
    QApplication::processEvents();

    ASSERT_EQ(rig.templates.templates().size(), 1u);
    EXPECT_EQ(rig.templates.templates()[0].sections.size(), 2u);
    ASSERT_EQ(tab->ownRows().size(), 1);
    EXPECT_EQ(tab->emptyNote(), nullptr);
    // The user's own templates come after the built-in ones in the picker, so the new one is the
    // last item.
    EXPECT_EQ(tab->defaultPicker()->itemText(tab->defaultPicker()->count() - 1), "Site inspection");
    EXPECT_NE(tab->ownRows()[0]->optionsButton(), nullptr);
    for (TemplateRow* row : tab->builtInRows()) EXPECT_EQ(row->optionsButton(), nullptr) << row->shown().name;
}

TEST_F(NotesSettingsTabTest, RowsSetTheDefaultExpandAndDeleteThroughTheQuestion) {
    // Two templates share a name but differ in identifier and section, which lets the test tell
    // what works by name from what works on a single template.
    rig.templates.save({Uuid::random(), "Audit", {{Uuid::random(), "Findings", "What was found"}}, std::nullopt});
    rig.templates.save({Uuid::random(), "Audit", {{Uuid::random(), "Risks", ""}}, std::nullopt});
    open();
    ASSERT_EQ(tab->ownRows().size(), 2);
    TemplateRow* first = tab->ownRows()[0];
    TemplateRow* twin = tab->ownRows()[1];

    first->setDefaultButton()->click();
    EXPECT_EQ(rig.settings.defaultTheme(), "Audit");
    EXPECT_TRUE(first->defaultTag()->isVisibleTo(tab.get()));
    EXPECT_TRUE(twin->defaultTag()->isVisibleTo(tab.get())) << "both carry the default's name";
    EXPECT_EQ(tab->defaultPicker()->currentText(), "Audit");
    // The tag may be missing or merely hidden; either way the row does not show as the default.
    const NembitTag* meetingTag = tab->builtInRows()[0]->defaultTag();
    EXPECT_TRUE(!meetingTag || !meetingTag->isVisibleTo(tab.get())) << "Meeting is no longer the default";

    EXPECT_EQ(first->expandButton()->accessibleName(), "Audit, show its sections");
    first->expandButton()->click();
    EXPECT_EQ(first->expandButton()->accessibleName(), "Audit, hide its sections");
    EXPECT_TRUE(first->sectionsView()->isVisibleTo(tab.get()));
    EXPECT_TRUE(twin->sectionsView()->isVisibleTo(tab.get())) << "expansion goes by name";
    test::saveSettingsShots(*tab, QStringLiteral("settings-notes-templates"));

    first->deleteAction()->trigger();
    auto* question = tab->deleteConfirmation();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->text(), "Delete \u201CAudit\u201D?");
    EXPECT_TRUE(question->informativeText().contains("new recordings will start on Meeting instead"));
    // Cancel must leave both the store and the default as they were, although the question has
    // already announced the move to Meeting.
    question->cancelButton()->click();
    QApplication::processEvents();
    EXPECT_EQ(rig.templates.templates().size(), 2u);
    EXPECT_EQ(rig.settings.defaultTheme(), "Audit");

    tab->ownRows()[0]->deleteAction()->trigger();
    tab->deleteConfirmation()->actButton()->click();
    QApplication::processEvents();
    // The default returns to Meeting even though the other Audit still exists. The surviving
    // section is Risks, so deletion removed the chosen template and not everything with its name.
    EXPECT_EQ(rig.settings.defaultTheme(), "Meeting");
    ASSERT_EQ(rig.templates.templates().size(), 1u);
    EXPECT_EQ(rig.templates.templates()[0].sections[0].heading, "Risks");
    ASSERT_EQ(tab->ownRows().size(), 1);
}

TEST_F(NotesSettingsTabTest, EditingRenamesTheDefaultAndCancelKeepsTheTemplate) {
    rig.templates.save({Uuid::random(), "Audit", {{Uuid::random(), "Findings", "What was found"}}, std::nullopt});
    rig.settings.setDefaultTheme("Audit");
    open();
    tab->ownRows()[0]->editAction()->trigger();
    auto* sheet = editor();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->titleView()->plainText(), "Edit template");
    EXPECT_EQ(sheet->nameField()->text(), "Audit");
    // The new section has to be added first, because the remove button is disabled while there is
    // just one. Afterwards the sheet holds a single blank section, yet the store still has
    // Findings.
    sheet->addSectionButton()->click();
    sheet->removeButtons()[0]->click();
    sheet->cancelButton()->click();
    QApplication::processEvents();
    EXPECT_EQ(rig.templates.templates()[0].sections[0].heading, "Findings") << "nothing is kept without Save";

    tab->ownRows()[0]->editAction()->trigger();
    sheet = editor();
    ASSERT_NE(sheet, nullptr);
    type(sheet->nameField(), "Quarterly audit");
    sheet->saveButton()->click();
    QApplication::processEvents();
    ASSERT_EQ(rig.templates.templates().size(), 1u);
    EXPECT_EQ(rig.templates.templates()[0].name, "Quarterly audit");
    // As the default is kept by name, renaming the template must rewrite the setting too, or it
    // would still say Audit.
    EXPECT_EQ(rig.settings.defaultTheme(), "Quarterly audit");
    EXPECT_EQ(tab->defaultPicker()->currentText(), "Quarterly audit");
}

TEST_F(NotesSettingsTabTest, LanguageAndTeamsSwitchAreSavedAtOnce) {
    open();
    tab->languagePicker()->setCurrentIndex(2);
    // setCurrentIndex does not emit activated, which Qt reserves for a choice made by the user, so
    // the signal is sent by hand.
    Q_EMIT tab->languagePicker()->activated(2);
    EXPECT_EQ(rig.settings.summaryLanguage(), "English (United Kingdom)");
    const bool before = rig.settings.sendSummariesToTeams();
    tab->teamsSwitch()->click();
    EXPECT_EQ(rig.settings.sendSummariesToTeams(), !before) << "no Teams channel is needed";
    // No events are processed between this call and the check, so the switch has to follow the
    // setting synchronously.
    rig.settings.setSendSummariesToTeams(before);
    EXPECT_EQ(tab->teamsSwitch()->isChecked(), before) << "a change made elsewhere shows at once";
}

} // namespace
} // namespace nembit
