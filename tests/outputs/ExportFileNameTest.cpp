/*
 * Checks how a recording's title becomes an export file name. Characters outside the allowed set
 * and spaces end up as dashes, neighbouring dashes merge, and the result is cut to sixty
 * characters and to a byte limit that has to leave room for the extension. A title with nothing
 * usable left becomes "nembit-recording".
 */
#include "library/AudioRecordingSession.h"
#include "outputs/ExportFileName.h"

#include <gtest/gtest.h>

#include <fstream>

#include <unistd.h>

namespace nembit {
namespace {

TEST(ExportFileNameTest, EachScalarPassesTheFilter) {
    struct Case {
        char32_t scalar;
        const char* expected;
    };
    // Letters and digits of other scripts pass as they are. A space passes this filter too; it
    // turns into a dash only in ExportFileName::make.
    const Case cases[] = {{U'a', "a"},       {U'7', "7"},          {U' ', " "},         {U'-', "-"},
                          {U'_', "_"},       {U'é', "é"},          {U'日', "日"},       {U'٣', "٣"},
                          {U'/', "-"},       {U':', "-"},          {U'.', "-"},         {U'\n', "-"},
                          {U'\U0001F600', "-"}};
    for (const Case& c : cases)
        EXPECT_EQ(fileNameScalar(c.scalar, ExportFileName::isAllowed), c.expected) << uint32_t(c.scalar);
    // The filter is the caller's choice: even a plain letter becomes a dash when the predicate
    // refuses it.
    EXPECT_EQ(fileNameScalar(U'a', [](char32_t) { return false; }), "-");
}

TEST(ExportFileNameTest, NamesAreSafeAndBounded) {
    struct Case {
        std::string title;
        std::string expected;
    };
    // Dashes at the ends are removed before the cut, not after: 59 x's and " tail" become 59 x's,
    // a dash and "tail", and cutting at 60 leaves the dash last. A letter and its combining accent
    // count as one character, so after 59 x's the accented e is the sixtieth and stays whole,
    // while the z goes.
    const Case cases[] = {
        {"Weekly sync (10:30)", "Weekly-sync-10-30"},
        {"Q3 Planning: Budget/Review", "Q3-Planning-Budget-Review"},
        {"../../etc/passwd", "etc-passwd"},
        {"?!.,;:", "nembit-recording"},
        {"   ", "nembit-recording"},
        {"\U0001F600\U0001F389", "nembit-recording"},
        {"", "nembit-recording"},
        {"Café Überblick", "Café-Überblick"},
        {"  one   two  ", "one-two"},
        {"a_b", "a_b"},
        {"tab\there\nnext", "tab-here-next"},
        {std::string(70, 'x'), std::string(60, 'x')},
        {std::string(59, 'x') + " tail", std::string(59, 'x') + "-"},
        {std::string(61, 'x') + "e\u0301", std::string(60, 'x')},
        {std::string(59, 'x') + "e\u0301z", std::string(59, 'x') + "e\u0301"},
        {std::string("bad \xff byte"), "bad-byte"},
    };
    for (const Case& c : cases) EXPECT_EQ(ExportFileName::make(c.title), c.expected) << c.title;

    AudioRecordingSession session;
    session.title = "Board / review";
    EXPECT_EQ(ExportFileName::withExtension(session, "md"), "Board-review.md");
    const auto url = ExportFileName::temporaryURL(session, "pdf");
    EXPECT_EQ(url.parent_path(), std::filesystem::temp_directory_path());
    EXPECT_EQ(url.filename(), "Board-review.pdf");
}

TEST(ExportFileNameTest, NamesWithTheirExtensionFitTheFileSystemsByteLimit) {
    // "क्षि" is one character of four scalars, twelve bytes.
    const std::string syllable = "\u0915\u094D\u0937\u093F";
    std::string indic;
    // Sixty characters meet the character limit but take 720 bytes, so here the byte limit does
    // the cutting.
    for (int i = 0; i < 60; ++i) indic += syllable;
    std::string twenty;
    // Twenty syllables are 240 bytes, 244 with ".pdf"; a twenty-first would make 256.
    for (int i = 0; i < 20; ++i) twenty += syllable;

    AudioRecordingSession session;
    session.title = indic;
    const std::string name = ExportFileName::withExtension(session, "pdf");
    EXPECT_EQ(name, twenty + ".pdf");
    EXPECT_LE(name.size(), ExportFileName::maximumBytes);
    // The file system takes it.
    const auto folder = std::filesystem::temp_directory_path() / ("nembit-export-name-" + std::to_string(::getpid()));
    // The process id in the folder name keeps test runs side by side from sharing it.
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(std::ofstream(folder / name).good());
    std::filesystem::remove_all(folder);

    struct Case {
        std::string title;
        std::string extension;
        std::string expected;
    };
    // The last title is a single character of 401 bytes, an e and 200 two-byte accents. Cuts fall
    // between whole characters, so none of it can be kept.
    const Case cases[] = {
        // Without an extension the whole limit is the name's.
        {indic, "", std::string(twenty) + syllable},
        // Emoji are not allowed, so they do not count; accents ride with their letter.
        {std::string(58, 'x') + "e\u0301e\u0301", "md", std::string(58, 'x') + "e\u0301e\u0301"},
        // One character larger than the limit leaves nothing of the title.
        {"e" + [] { std::string marks; for (int i = 0; i < 200; ++i) marks += "\u0301"; return marks; }(), "txt",
         "nembit-recording"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExportFileName::make(c.title, c.extension), c.expected) << c.title.size();
        // The extra one is the dot before the extension.
        EXPECT_LE(ExportFileName::make(c.title, c.extension).size() + c.extension.size() + 1,
                  ExportFileName::maximumBytes);
    }
}

} // namespace
} // namespace nembit
