#include "library/AudioRecordingSession.h"
#include "outputs/ExportFileName.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

TEST(ExportFileNameTest, EachScalarPassesTheFilter) {
    struct Case {
        char32_t scalar;
        const char* expected;
    };
    const Case cases[] = {{U'a', "a"},       {U'7', "7"},          {U' ', " "},         {U'-', "-"},
                          {U'_', "_"},       {U'é', "é"},          {U'日', "日"},       {U'٣', "٣"},
                          {U'/', "-"},       {U':', "-"},          {U'.', "-"},         {U'\n', "-"},
                          {U'\U0001F600', "-"}};
    for (const Case& c : cases)
        EXPECT_EQ(fileNameScalar(c.scalar, ExportFileName::isAllowed), c.expected) << uint32_t(c.scalar);
    EXPECT_EQ(fileNameScalar(U'a', [](char32_t) { return false; }), "-");
}

TEST(ExportFileNameTest, NamesAreSafeAndBounded) {
    struct Case {
        std::string title;
        std::string expected;
    };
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
    const auto url = ExportFileName::temporaryURL(session, "pdf");
    EXPECT_EQ(url.parent_path(), std::filesystem::temp_directory_path());
    EXPECT_EQ(url.filename(), "Board-review.pdf");
}

} // namespace
} // namespace nembit
