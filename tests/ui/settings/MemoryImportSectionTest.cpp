/*
 * Drives the section that imports ChatGPT and Claude memory profiles, comparing its notice, status
 * line and menus with the content that was stored. A file import has a fixed order: begin it, hand
 * over the path that the file panel would return, then drain the main executor until the model has
 * finished reading. Pasted text goes through a sheet with its own editor, counter and Save button.
 */
#include "ui/settings/MemoryImportSection.h"

#include "support/QtTestApp.h"
#include "support/SettingsRig.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitNotice.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/settings/SettingsConfirmation.h"
#include "ui/settings/SettingsSheet.h"
#include "SettingsShots.h"

#include <QClipboard>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace nembit {
namespace {

using Source = MemoryImportModel::Source;

QStringList titles(QMenu* menu) {
    QStringList list;
    for (QAction* item : menu->actions())
        if (!item->isSeparator()) list << item->text();
    return list;
}

// The references dir, connections and main point into rig, so rig must stay declared before them
// and before section, which is built from it.
class MemoryImportSectionTest : public ::testing::Test {
protected:
    QApplication& qt = test::qtTestApp();
    test::SettingsRig rig;
    test::TempDir& dir = rig.dir;
    ConnectionsManager& connections = rig.connections;
    ManualExecutor& main = rig.ai.main;
    MemoryImportSection section{rig.memoryImport()};

    void SetUp() override {
        section.resize(700, 400);
        section.show();
        test::settleQt(main);
    }
    // A hidden notice reads as an empty string, whatever text it still holds. isVisible also needs
    // the window to be on screen, hence the show call in SetUp.
    QString notice() const { return section.notice()->isVisible() ? section.notice()->textView()->plainText() : QString(); }
    // The result of the read arrives through the main executor, so labels may be checked only
    // after the drain and the settling of Qt.
    void importFile(const std::string& name, const std::string& bytes, Source source) {
        test::writeFile(dir / name, bytes);
        section.beginImport(source);
        ASSERT_TRUE(section.filePanel());
        section.importFileResult(QString::fromStdString((dir / name).string()));
        ASSERT_TRUE(main.drainUntil([&] { return !section.model().isReadingFile(); }));
        test::settleQt(main);
    }
};

TEST_F(MemoryImportSectionTest, AFileIsImportedAndABinaryOneRefused) {
    EXPECT_EQ(titles(section.rowMenu(Source::chatGPT)), (QStringList{"Import file…", "Paste text…"}));
    EXPECT_EQ(section.menuButton(Source::chatGPT)->text(), "Import");
    EXPECT_FALSE(section.notice()->isVisible());

    importFile("chatgpt-memory.json", "{\"memory\": \"Runs the Oslo office\"}\n", Source::chatGPT);
    EXPECT_EQ(notice(), "Imported ChatGPT memory from chatgpt-memory.json.");
    // The file has 35 bytes, but its closing newline is not stored, which leaves 34 characters.
    EXPECT_EQ(section.statusView(Source::chatGPT)->plainText(),
              "Imported, 34 characters, used when the notes are written");
    EXPECT_EQ(section.menuButton(Source::chatGPT)->text(), "Manage");
    EXPECT_EQ(titles(section.rowMenu(Source::chatGPT)), (QStringList{"Import file…", "Paste text…", "View", "Remove…"}));

    // The length 16 is given because the data contains zero bytes; read as a plain C string it
    // would end after 8. The refusal must leave the earlier import in place.
    importFile("photo.png", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), Source::chatGPT);
    EXPECT_EQ(notice(), "That file is not readable text.");
    EXPECT_EQ(section.notice()->tone(), NembitNotice::Tone::warn);
    EXPECT_EQ(connections.chatGPTMemoryContent(), "{\"memory\": \"Runs the Oslo office\"}");

    // A panel answer with no import under way is ignored.
    section.importFileResult(QStringLiteral("/etc/hostname"));
    test::settleQt(main);
    EXPECT_FALSE(section.model().isReadingFile());
    EXPECT_FALSE(connections.isClaudeMemoryImported());
    section.resize(700, section.sizeHint().height());
    test::saveSettingsShots(section, "settings-memory-import");

    section.beginView(Source::chatGPT);
    ASSERT_TRUE(section.viewSheet());
    EXPECT_EQ(section.viewSheet()->width(), 560);
    test::saveSettingsShots(*section.viewSheet(), "settings-memory-view");
    section.viewSheet()->reject();

    section.confirmRemoval(Source::chatGPT);
    ASSERT_TRUE(section.confirmation());
    EXPECT_EQ(section.confirmation()->text(), "Remove ChatGPT memory?");
    section.confirmation()->actButton()->click();
    test::settleQt(main);
    EXPECT_EQ(notice(), "ChatGPT memory removed.");
    EXPECT_EQ(section.statusView(Source::chatGPT)->plainText(), "Import an exported memory file, or paste it in");
}

TEST_F(MemoryImportSectionTest, ThePasteSheetCountsSavesAndReplaces) {
    connections.importClaudeMemory("Prefers short notes.");
    section.beginPaste(Source::claude);
    ASSERT_TRUE(section.pasteSheet());
    EXPECT_EQ(section.pasteSheet()->width(), 560);
    EXPECT_EQ(section.pasteEditor()->toPlainText(), "Prefers short notes.") << "an existing profile opens in the editor";
    EXPECT_EQ(section.pasteCounter()->plainText(), "20 / 200,000 characters");

    section.pasteEditor()->setPlainText("   \n ");
    EXPECT_FALSE(section.pasteSaveButton()->isEnabled());
    QApplication::clipboard()->setText(QStringLiteral("Leads the design team."));
    section.pasteFromClipboardButton()->click();
    EXPECT_EQ(section.pasteEditor()->toPlainText(), "Leads the design team.") << "replaced, not appended";
    test::saveSettingsShots(*section.pasteSheet(), "settings-memory-paste");

    // 20,000 repeats of 10 characters make 200,000, and the b makes 200,001, one over the limit.
    // That changes the counter's colour but does not block saving, since the cut is made on save.
    // The last character kept is a newline, and the stored size shows it is not stripped after the
    // cut.
    section.pasteEditor()->setPlainText(QStringLiteral("abcdefghi\n").repeated(20000) + QStringLiteral("b"));
    EXPECT_EQ(section.pasteCounter()->colour(), NembitTheme::warn().current());
    EXPECT_TRUE(section.pasteSaveButton()->isEnabled());
    // Return goes to the sheet itself; in the editor it would type a new line.
    QTest::keyClick(section.pasteSheet(), Qt::Key_Return);
    test::settleQt(main);
    EXPECT_EQ(notice(), "Imported Claude memory from pasted text, trimmed to the first 200,000 characters.");
    EXPECT_EQ(connections.claudeMemoryContent().size(), 200000u);
}

} // namespace
} // namespace nembit
