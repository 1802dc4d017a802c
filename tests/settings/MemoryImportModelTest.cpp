/*
 * Tests importing a memory profile for Claude or ChatGPT from a file or from pasted text, and
 * removing it again. Files are read asynchronously and need a drain, while pasted text is stored
 * by the time the call returns. The result shows in two places, a notice on the model and the
 * content in the connections manager, and the tests look at both. A refused import must leave the
 * earlier profile as it was; a text that is too long is trimmed by visible characters, with a
 * separate limit on bytes.
 */
#include "settings/MemoryImportModel.h"

#include "base/Graphemes.h"
#include "support/SettingsRig.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace nembit {
namespace {

using Source = MemoryImportModel::Source;

class MemoryImportModelTest : public ::testing::Test {
protected:
    test::SettingsRig rig;
    test::TempDir& dir = rig.dir;
    ConnectionsManager& connections = rig.connections;
    UserDefaults& defaults = rig.ai.defaults;
    // This pointer owns the model. It must be set before the reference below is bound, and it is
    // destroyed before rig.
    std::unique_ptr<MemoryImportModel> made = rig.memoryImport();
    MemoryImportModel& model = *made;

    std::filesystem::path file(const std::string& name, const std::string& bytes) {
        test::writeFile(dir / name, bytes);
        return dir / name;
    }
    void importAndWait(const std::filesystem::path& path, Source source) {
        model.importFile(path, source);
        // A failed ASSERT returns from this helper only, not from the test that called it.
        ASSERT_TRUE(rig.ai.main.drainUntil([&] { return !model.isReadingFile(); }));
    }
};

TEST_F(MemoryImportModelTest, FilesAreTextOrRefused) {
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::string> stored; // none: refused, the old profile kept
    };
    // The PNG bytes are given with their length, 16, because a plain literal would end at its
    // first zero byte. In the last case two readable letters after 200 control characters do not
    // make the file text.
    const Case cases[] = {
        {"memory.txt", "  Prefers bullet points.\n", "Prefers bullet points."},
        {"legacy.txt", "Caf\xE9 au lait", "Caf\u00E9 au lait"}, // not UTF-8: read as ISO Latin-1
        {"photo.png", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), std::nullopt},
        {"archive.bin", std::string(200, '\x01') + "ok", std::nullopt},
    };
    for (const auto& c : cases) {
        // Put back before each case, so a refused file must leave this text and an accepted one
        // must replace it. The last case is refused, so the checks after the loop still find it
        // stored.
        connections.importClaudeMemory("Earlier profile");
        importAndWait(file(c.name, c.bytes), Source::claude);
        if (c.stored) {
            EXPECT_EQ(connections.claudeMemoryContent(), *c.stored) << c.name;
            EXPECT_EQ(model.notice()->message, std::string("Imported Claude memory from ") + c.name + ".");
        } else {
            EXPECT_EQ(connections.claudeMemoryContent(), "Earlier profile") << c.name;
            EXPECT_EQ(model.notice()->message, "That file is not readable text.") << c.name;
            EXPECT_EQ(model.notice()->kind, Toast::Kind::failure);
        }
    }
    EXPECT_FALSE(connections.isChatGPTMemoryImported()) << "the other source is never touched";

    importAndWait(file("blank.txt", " \n\n\t "), Source::claude);
    EXPECT_EQ(model.notice()->message, "Nothing to import.");
    EXPECT_EQ(connections.claudeMemoryContent(), "Earlier profile");
    importAndWait(dir / "missing.txt", Source::claude);
    EXPECT_EQ(model.notice()->message.rfind("Could not read the file: ", 0), 0u);

    // A pipe nobody writes to would be waited on for ever; it is refused at once.
    ASSERT_EQ(::mkfifo((dir / "memory.fifo").c_str(), 0600), 0);
    importAndWait(dir / "memory.fifo", Source::claude);
    EXPECT_EQ(model.notice()->message, "Could not read the file: It is not a regular file.");
    EXPECT_EQ(connections.claudeMemoryContent(), "Earlier profile");
}

// One character made of millions of marks counts as one character; its bytes
// hold it back all the same.
TEST_F(MemoryImportModelTest, ACharacterOfMillionsOfBytesIsNotStored) {
    // Each U+0301 takes two bytes and joins the letter before it. The loop stops at 4,000,001
    // bytes, which is two million marks and still one character.
    std::string giant = "a";
    while (giant.size() < 4'000'000) giant += "\u0301";
    connections.importClaudeMemory("Earlier profile");
    EXPECT_TRUE(MemoryImportModel::counterOverLimit(giant));
    importAndWait(file("marks.txt", giant), Source::claude);
    EXPECT_EQ(model.notice()->message,
              "Nothing was imported: its first character alone is longer than a profile can hold.");
    EXPECT_EQ(connections.claudeMemoryContent(), "Earlier profile");

    // After ordinary text it is cut off, and the notice says how much was kept.
    model.importText("Prefers short notes. " + giant, Source::chatGPT, "pasted text");
    // The sentence is 20 characters and the space after it makes 21. The giant character is
    // dropped whole, not cut among its marks, and the space stays because the cut text is not
    // trimmed again.
    EXPECT_EQ(connections.chatGPTMemoryContent(), "Prefers short notes. ");
    EXPECT_EQ(model.notice()->message,
              "Imported ChatGPT memory from pasted text, trimmed to the first 21 characters.");
}

TEST_F(MemoryImportModelTest, ALargeFileIsReadOnlyInPartAndStoredTrimmed) {
    // Far more than a profile keeps: only the first few megabytes are read.
    std::string big;
    while (big.size() <= MemoryImportModel::readLimit + 10) big += "\u00E9t\u00E9 ";
    // Each repeat is 4 characters in 6 bytes, so the 200,000 characters kept are 50,000 repeats,
    // or 300,000 bytes.
    importAndWait(file("huge.txt", big), Source::chatGPT);
    EXPECT_EQ(model.notice()->message,
              "Imported ChatGPT memory from huge.txt, trimmed to the first 200,000 characters.");
    EXPECT_EQ(text::graphemeCount(connections.chatGPTMemoryContent()), 200000u);
    EXPECT_EQ(model.status(Source::chatGPT), "Imported, 200,000 characters, used when the notes are written");
}

TEST_F(MemoryImportModelTest, PastedTextCountsCharactersNotBytes) {
    std::string emoji;
    // Two code points of four bytes each, a thumb and a skin tone. The whole text is 8,000 bytes
    // and 2,000 code points, yet counts as 1,000.
    for (int i = 0; i < 1000; ++i) emoji += "\U0001F44D\U0001F3FD"; // one character each
    EXPECT_EQ(MemoryImportModel::counterText(emoji), "1,000 / 200,000 characters");
    model.importText(emoji, Source::chatGPT, "pasted text");
    EXPECT_EQ(model.notice()->message, "Imported ChatGPT memory from pasted text.");
    EXPECT_EQ(model.status(Source::chatGPT), "Imported, 1,000 characters, used when the notes are written");
    EXPECT_EQ(model.menuLabel(Source::chatGPT), "Manage");

    const std::string atLimit(200000, 'a');
    EXPECT_FALSE(MemoryImportModel::counterOverLimit(atLimit));
    EXPECT_TRUE(MemoryImportModel::counterOverLimit(atLimit + "b"));
    // 200,004 characters as pasted but exactly 200,000 once trimmed, so the notice does not speak
    // of a cut. The next import is one character longer and does.
    model.importText("  " + atLimit + "  ", Source::claude, "pasted text");
    EXPECT_EQ(model.notice()->message, "Imported Claude memory from pasted text.") << "the trimmed length decides";
    model.importText(atLimit + "b", Source::claude, "pasted text");
    EXPECT_EQ(model.notice()->message, "Imported Claude memory from pasted text, trimmed to the first 200,000 characters.");

    model.removeMemory(Source::chatGPT);
    EXPECT_EQ(model.notice()->message, "ChatGPT memory removed.");
    EXPECT_EQ(model.menuLabel(Source::chatGPT), "Import");
    EXPECT_EQ(model.status(Source::chatGPT), "Import an exported memory file, or paste it in");
    // The stored content must be gone from the defaults as well, not only from what the model
    // shows.
    EXPECT_FALSE(defaults.string("nembit_chatgpt_memory_content"));
    EXPECT_EQ(MemoryImportModel::removeTitle(Source::claude), "Remove Claude memory?");
}

} // namespace
} // namespace nembit
