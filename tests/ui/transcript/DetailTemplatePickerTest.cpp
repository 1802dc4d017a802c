// Choosing, searching, making, editing and deleting templates in the picker.
#include "ui/transcript/DetailTemplatePicker.h"

#include "../capture/CaptureScreenshot.h"
#include "ai/AIConnectionsManager.h"
#include "app/AppSettings.h"
#include "app/KeychainStore.h"
#include "base/Clock.h"
#include "notes/CustomSummaryTemplateStore.h"
#include "platform/secrets/MemorySecretBackend.h"
#include "support/AITestRig.h"
#include "support/QtTestApp.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitSearchField.h"
#include "ui/kit/NembitText.h"
#include "ui/transcript/CustomTemplateEditor.h"
#include "ui/transcript/SheetHeader.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace nembit {
namespace {

class DetailTemplatePickerTest : public ::testing::Test {
protected:
    DetailTemplatePickerTest() { test::qtTestApp(); }
    void TearDown() override {
        picker.reset();
        settle();
    }
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    DetailTemplatePicker& open(const std::string& current, bool hasTranscript) {
        picker = std::make_unique<DetailTemplatePicker>(
            current, hasTranscript, [this](const std::string& name) { chosen.push_back(name); },
            DetailTemplatePicker::Sources{templates, settings, &ai, nullptr});
        picker->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(picker.get()));
        settle();
        return *picker;
    }

    QStringList marked() const {
        QStringList out;
        for (QAbstractButton* c : picker->cards())
            if (c->isChecked()) out << c->accessibleName();
        return out;
    }
    QStringList names(const QList<QAbstractButton*>& cards) const {
        QStringList out;
        for (QAbstractButton* c : cards) out << c->accessibleName();
        return out;
    }
    QAbstractButton* cardNamed(const QString& name) const {
        for (QAbstractButton* c : picker->cards())
            if (c->accessibleName() == name) return c;
        return nullptr;
    }

    // Runs an entry of a custom card's context menu.
    void contextMenu(const QString& card, const QString& entry) {
        QAbstractButton* c = nullptr;
        for (QAbstractButton* candidate : picker->customCards())
            if (candidate->accessibleName() == card) c = candidate;
        ASSERT_NE(c, nullptr) << card.toStdString();
        Q_EMIT c->customContextMenuRequested(QPoint(8, 8));
        settle();
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* a : menu->actions())
            if (a->text() == entry) a->trigger();
        menu->close();
        settle();
    }

    // Writes a template in the open editor and saves it.
    void writeInEditor(const QString& name, const QString& heading) {
        CustomTemplateEditor* editor = picker->editor();
        ASSERT_NE(editor, nullptr);
        editor->nameField()->setText(name);
        editor->headingFields()[0]->setText(heading);
        editor->saveButton()->click();
        settle();
    }

    test::AIEngineRig rig;
    FakeClock clock;
    std::shared_ptr<MemorySecretBackend> secrets = std::make_shared<MemorySecretBackend>();
    KeychainStore keychain{secrets, nullptr};
    AppSettings settings{rig.defaults, keychain, {}, clock};
    AIConnectionsManager ai{keychain, rig.defaults, rig.engine, &rig.account};
    CustomSummaryTemplateStore templates{rig.defaults, clock};
    std::vector<std::string> chosen;
    std::unique_ptr<DetailTemplatePicker> picker;
};

TEST_F(DetailTemplatePickerTest, OpensOnTheRecordingsTemplateWithTheFactsAndEveryCategory) {
    DetailTemplatePicker& p = open("One-on-one", true);
    EXPECT_EQ(p.header()->titleView()->plainText(), "Choose a template");
    EXPECT_EQ(p.header()->subtitleView()->plainText(), "Currently One-on-one");
    EXPECT_EQ(marked(), QStringList{"One-on-one"});
    EXPECT_EQ(p.languageValue()->plainText(), "English (Australia)");
    EXPECT_EQ(p.writerValue()->plainText(), "On this computer (a short extract)");
    EXPECT_EQ(p.categoryLabels(), (QStringList{"Meetings", "Calls and interviews", "Consulting and sales",
                                               "Legal, medical and site", "Software and IT",
                                               "Notes, study and teaching"}));
    EXPECT_EQ(int(p.cards().size()), int(SummaryTemplate::builtIn().size()));
    ASSERT_NE(p.customNote(), nullptr);
    EXPECT_EQ(p.customNote()->plainText(), "Make your own: a name, and the sections the notes should have.");
    EXPECT_EQ(p.footerNote()->plainText(),
              "Writes the notes again from the transcript. The audio is not transcribed again.");
    EXPECT_EQ(p.chooseButton()->text(), "Write the notes again");
    test::saveScreenshot(p, "template-picker");

    // The facts follow the settings and the keys while the sheet is open.
    settings.setSummaryLanguage("French");
    ai.setKey("sk-ant-test-key", AIProvider::claude);
    EXPECT_EQ(p.languageValue()->plainText(), "French");
    EXPECT_EQ(p.writerValue()->plainText(), "Claude, on your own key");

    // A click marks a card and nothing more; Return chooses the marked name once.
    cardNamed("Boardroom")->click();
    cardNamed("Boardroom")->click();
    EXPECT_EQ(marked(), QStringList{"Boardroom"});
    EXPECT_TRUE(chosen.empty());
    QTest::keyClick(p.searchField()->field(), Qt::Key_Return);
    EXPECT_EQ(chosen, std::vector<std::string>{"Boardroom"});
    EXPECT_FALSE(p.isVisible());
}

TEST_F(DetailTemplatePickerTest, WithoutATranscriptItOnlySetsTheTemplateAndUnknownNamesPassThrough) {
    DetailTemplatePicker& p = open("A template deleted long ago", false);
    EXPECT_EQ(p.footerNote()->plainText(),
              "There is no transcript yet, so this only sets the template the notes will use.");
    EXPECT_EQ(p.chooseButton()->text(), "Use this template");
    EXPECT_TRUE(marked().isEmpty());
    p.chooseButton()->click();
    EXPECT_EQ(chosen, std::vector<std::string>{"A template deleted long ago"});
}

TEST_F(DetailTemplatePickerTest, CancelAndEscapeNeverChoose) {
    for (const bool escape : {false, true}) {
        DetailTemplatePicker& p = open("Meeting", true);
        cardNamed("Boardroom")->click();
        if (escape) QTest::keyClick(p.searchField()->field(), Qt::Key_Escape);
        else p.cancelButton()->click();
        EXPECT_FALSE(p.isVisible());
    }
    EXPECT_TRUE(chosen.empty());
}

TEST_F(DetailTemplatePickerTest, SearchMatchesNameCategoryOrSubtitleIgnoringCase) {
    CustomSummaryTemplate site = CustomTemplateEditor::blank();
    site.name = "Site walk";
    site.sections = {{Uuid::random(), "Defects found", "each crack and stain"}};
    templates.save(site);
    DetailTemplatePicker& p = open("Meeting", true);
    EXPECT_EQ(names(p.customCards()), QStringList{"Site walk"});

    p.searchField()->setText(QStringLiteral("  BOARDroom "));
    EXPECT_EQ(names(p.cards()), QStringList{"Boardroom"});
    EXPECT_EQ(p.categoryLabels(), QStringList{"Meetings"}) << "categories without a match go, label and all";
    ASSERT_NE(p.customNote(), nullptr);
    EXPECT_EQ(p.customNote()->plainText(), "None of yours match.");
    test::saveScreenshot(p, "template-picker-search");

    p.searchField()->setText(QStringLiteral("your"));
    EXPECT_EQ(names(p.customCards()), QStringList{"Site walk"}) << "the category of the user's own";
    p.searchField()->setText(QStringLiteral("defects"));
    EXPECT_EQ(names(p.customCards()), QStringList{"Site walk"}) << "a heading is in the subtitle";
    p.searchField()->setText(QStringLiteral("crack"));
    EXPECT_TRUE(p.customCards().isEmpty()) << "guidance is not searched";
    EXPECT_TRUE(p.categoryLabels().isEmpty());
    p.searchField()->setText(QStringLiteral(" \t"));
    EXPECT_EQ(int(p.cards().size()), int(SummaryTemplate::builtIn().size()) + 1);

    // Categories keep their fixed order; unknown ones follow by name.
    const std::vector<SummaryTemplate> list{{"Zed", "Zoology", std::nullopt, {}},
                                            {"Alpha", "Software and IT", std::nullopt, {}},
                                            {"Beta", "Meetings", std::nullopt, {}},
                                            {"Gamma", "Astronomy", std::nullopt, {}},
                                            {"Delta", "Meetings", std::nullopt, {}}};
    std::vector<std::string> order;
    for (const auto& group : DetailTemplatePicker::groupedBuiltInTemplates(list, ""))
        for (const auto& item : group.items) order.push_back(group.category + "/" + item.name);
    EXPECT_EQ(order, (std::vector<std::string>{"Meetings/Beta", "Meetings/Delta", "Software and IT/Alpha",
                                               "Astronomy/Gamma", "Zoology/Zed"}));
}

TEST_F(DetailTemplatePickerTest, ACustomTemplateIsMadeEditedUsedAndDeleted) {
    DetailTemplatePicker& p = open("Meeting", true);
    p.newTemplateButton()->click();
    settle();
    ASSERT_NE(p.editor(), nullptr);
    EXPECT_EQ(p.editor()->nameField()->text(), "");
    writeInEditor(QStringLiteral(" Site walk "), QStringLiteral("Defects found"));
    ASSERT_EQ(templates.templates().size(), 1u);
    const Uuid id = templates.templates()[0].id;
    EXPECT_EQ(templates.templates()[0].name, "Site walk");
    EXPECT_EQ(names(p.customCards()), QStringList{"Site walk"});
    EXPECT_EQ(marked(), QStringList{"Site walk"}) << "the saved template is marked by its name";
    test::saveScreenshot(p, "template-picker-custom");

    // Editing renames it in the store; the recording keeps its template until one is chosen.
    contextMenu(QStringLiteral("Site walk"), QStringLiteral("Edit\u2026"));
    ASSERT_NE(p.editor(), nullptr);
    EXPECT_EQ(p.editor()->nameField()->text(), "Site walk");
    writeInEditor(QStringLiteral("Site inspection"), QStringLiteral("Defects found"));
    ASSERT_EQ(templates.templates().size(), 1u);
    EXPECT_EQ(templates.templates()[0].id, id);
    EXPECT_EQ(templates.templates()[0].name, "Site inspection");
    EXPECT_EQ(marked(), QStringList{"Site inspection"});
    EXPECT_EQ(p.header()->subtitleView()->plainText(), "Currently Meeting");

    // Cancelling a deletion keeps it; deleting the marked one marks the current template again.
    contextMenu(QStringLiteral("Site inspection"), QStringLiteral("Delete\u2026"));
    ASSERT_NE(p.deleteAlert(), nullptr);
    EXPECT_EQ(p.deleteAlert()->text(), "Delete \u201CSite inspection\u201D?");
    EXPECT_EQ(p.deleteAlert()->informativeText(),
              "Recordings already written with it keep their notes. It cannot be undone.");
    for (QAbstractButton* b : p.deleteAlert()->buttons())
        if (b->text() == "Cancel") b->click();
    settle();
    EXPECT_EQ(templates.templates().size(), 1u);
    contextMenu(QStringLiteral("Site inspection"), QStringLiteral("Delete\u2026"));
    for (QAbstractButton* b : p.deleteAlert()->buttons())
        if (b->text() == "Delete") b->click();
    settle();
    EXPECT_TRUE(templates.templates().empty());
    EXPECT_EQ(marked(), QStringList{"Meeting"});

    // Made again and chosen: the presenter gets its name.
    p.newTemplateButton()->click();
    settle();
    writeInEditor(QStringLiteral("Site walk"), QStringLiteral("Defects found"));
    p.chooseButton()->click();
    EXPECT_EQ(chosen, std::vector<std::string>{"Site walk"});
}

TEST_F(DetailTemplatePickerTest, CardsOfTheSameNameAreMarkedTogether) {
    CustomSummaryTemplate mine = CustomTemplateEditor::blank();
    mine.name = "Meeting";
    mine.sections[0].heading = "My own headings";
    templates.save(mine);
    templates.save([] {
        CustomSummaryTemplate other = CustomTemplateEditor::blank();
        other.name = "Retro";
        other.sections[0].heading = "Went well";
        return other;
    }());
    DetailTemplatePicker& p = open("Retro", true);
    // Deleting an unmarked template leaves the marking where it was.
    contextMenu(QStringLiteral("Meeting"), QStringLiteral("Delete\u2026"));
    for (QAbstractButton* b : p.deleteAlert()->buttons())
        if (b->text() == "Delete") b->click();
    settle();
    EXPECT_EQ(marked(), QStringList{"Retro"});
    cardNamed("Meeting")->click();
    EXPECT_EQ(marked(), QStringList{"Meeting"});
    templates.save(mine);
    settle();
    EXPECT_EQ(marked(), (QStringList{"Meeting", "Meeting"})) << "a template arriving meanwhile is marked by its name";
}

TEST_F(DetailTemplatePickerTest, WrittenByNamesTheFirstNoteWriter) {
    using C = TemplateResummary::Connections;
    C none;
    C claude;
    claude.usable = AIProvider::claude;
    claude.keys[AIProvider::claude] = "key";
    C gemini;
    gemini.usable = AIProvider::gemini;
    gemini.keys[AIProvider::gemini] = "key";
    C openaiOnly;
    openaiOnly.keys[AIProvider::openai] = "key";
    const std::vector<std::tuple<C, bool, std::string>> cases{
        {none, false, "On this computer (a short extract)"},
        {none, true, "nembit managed AI"},
        {claude, true, "Claude, on your own key"},
        {gemini, false, "Gemini, on your own key"},
        {openaiOnly, false, "OpenAI, on your own key"},
    };
    for (const auto& [connections, managed, label] : cases)
        EXPECT_EQ(DetailTemplatePicker::writerLabel(connections, managed), label) << label;
}

} // namespace
} // namespace nembit
