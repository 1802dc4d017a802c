/*
 * Checks the JSON export as another program would read it and, for one recording, byte by byte. A
 * Document is built from a recording and encode turns it into text with sorted keys. Fields that
 * are not set are left out, while lists that are set but empty stay. Numbers JSON cannot hold make
 * encode throw.
 */
#include "outputs/JSONExport.h"

#include "base/Json.h"
#include "support/ExportFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace nembit {
namespace {

// Goes through a real file and the parser's own errors: malformed output throws here and fails the
// test.
nlohmann::json readBack(const std::string& bytes) {
    test::TempDir dir;
    test::writeFile(dir / "export.json", bytes);
    std::ifstream in(dir / "export.json");
    return nlohmann::json::parse(in);
}

// The parsed object iterates in key order whatever the order in the file, so this shows which keys
// exist, not how they were laid out.
std::vector<std::string> keys(const nlohmann::json& object) {
    std::vector<std::string> out;
    for (auto it = object.begin(); it != object.end(); ++it) out.push_back(it.key());
    return out;
}

TEST(JSONExportTest, FixtureRoundTripsThroughAReader) {
    const std::string bytes = JSONExport::encode(JSONExport::Document(test::exportFixture()));
    const nlohmann::json j = readBack(bytes);

    EXPECT_EQ(j["formatVersion"], 1);
    EXPECT_EQ(j["generator"], "nembit");
    EXPECT_EQ(j["id"], "6F9619FF-8B86-D011-B42D-00C04FC964FF");
    EXPECT_EQ(j["title"], "Q3 Planning: Budget/Review");
    EXPECT_EQ(j["createdAt"], "2026-03-04T09:30:00Z");
    EXPECT_EQ(j["durationSeconds"].get<double>(), 3599.6);
    EXPECT_EQ(j["source"], "hardwareDump");
    EXPECT_EQ(j["calendarAttendees"], nlohmann::json({"Dana", "Lee"}));
    EXPECT_EQ(j["keyPoints"], nlohmann::json({"Costs flat"}));
    EXPECT_EQ(j["actionItems"][0], nlohmann::json({{"task", "Send the deck"}, {"assignee", "Dana"},
                                                   {"dueDate", "Friday"}, {"isCompleted", false}}));
    // The whole object is compared, so this also shows that a missing assignee or due date leaves
    // its key out instead of writing null.
    EXPECT_EQ(j["actionItems"][1], nlohmann::json({{"task", "Book the room"}, {"isCompleted", true}}));
    EXPECT_EQ(j["sections"][0], nlohmann::json({{"title", "Risks"}, {"points", {"Vendor delay"}}}));
    EXPECT_EQ(j["transcript"]["speakers"][1],
              nlohmann::json({{"name", "Lee"}, {"start", 3725.0}, {"end", 3730.0}, {"text", "Agreed."}}));
    EXPECT_EQ(j["transcript"]["words"][1], nlohmann::json({{"word", "us"}, {"start", 0.2}, {"end", 0.4}}));
    // Nothing private or local leaves with the export.
    for (const char* absent : {"userNotes", "highlights", "localAudioURL", "isDispatchedToTeams", "waveformSamples"})
        EXPECT_FALSE(j.contains(absent)) << absent;
    EXPECT_FALSE(j["transcript"]["words"][0].contains("probability"));

    // This is the complete list for the fixture, so any field added to the export at the top level
    // fails here until it is listed.
    EXPECT_EQ(keys(j), (std::vector<std::string>{"actionItems", "calendarAttendees", "calendarEventTitle", "category",
                                                 "createdAt", "durationSeconds", "formatVersion", "generator", "id",
                                                 "isStarred", "keyDecisions", "keyPoints", "sections", "source",
                                                 "sourceDeviceName", "summary", "title", "transcript"}));
}

TEST(JSONExportTest, LayoutIsPrettySortedAndStable) {
    AudioRecordingSession r = test::bareRecording();
    r.title = "a/b \"quoted\"";
    // Set but empty, so it is written as []. The key points are not set, and their key is absent
    // from the expected text.
    r.keyDecisions = std::vector<std::string>{};
    // The section's id is random, and the fixed text expected below has no place for it: only
    // title and points are exported.
    r.templateSections = std::vector<TemplateSection>{{Uuid::random(), "Next", {"Ship", "Test"}}};
    r.source = AudioCaptureType::liveStream;
    const std::string bytes = JSONExport::encode(JSONExport::Document(r));
    EXPECT_EQ(bytes, JSONExport::encode(JSONExport::Document(r)));
    // Pins the exact layout: a space on both sides of the colon, two-space indents, a slash left
    // unescaped and no line break at the end. The transcript object is written even when it has
    // nothing in it.
    EXPECT_EQ(bytes, "{\n"
                     "  \"category\" : \"\",\n"
                     "  \"createdAt\" : \"2026-03-04T09:30:00Z\",\n"
                     "  \"durationSeconds\" : 125.7,\n"
                     "  \"formatVersion\" : 1,\n"
                     "  \"generator\" : \"nembit\",\n"
                     "  \"id\" : \"6F9619FF-8B86-D011-B42D-00C04FC964FF\",\n"
                     "  \"isStarred\" : false,\n"
                     "  \"keyDecisions\" : [],\n"
                     "  \"sections\" : [\n"
                     "    {\n"
                     "      \"points\" : [\n"
                     "        \"Ship\",\n"
                     "        \"Test\"\n"
                     "      ],\n"
                     "      \"title\" : \"Next\"\n"
                     "    }\n"
                     "  ],\n"
                     "  \"source\" : \"liveStream\",\n"
                     "  \"sourceDeviceName\" : \"Microphone\",\n"
                     "  \"title\" : \"a/b \\\"quoted\\\"\",\n"
                     "  \"transcript\" : {}\n"
                     "}");
}

TEST(JSONExportTest, EmptyListsStayAndSectionsWithoutPointsKeepTheirArray) {
    AudioRecordingSession r = test::bareRecording();
    TemplateSection empty;
    empty.title = "Notes";
    r.templateSections = std::vector<TemplateSection>{empty};
    // An empty speaker list is not the same as none: it appears as an empty array, while the words
    // and text that are not set are left out.
    r.speakerSegments = std::vector<SpeakerSegment>{};
    const nlohmann::json j = readBack(JSONExport::encode(JSONExport::Document(r)));
    EXPECT_EQ(j["sections"][0]["points"], nlohmann::json::array());
    EXPECT_EQ(j["transcript"], nlohmann::json({{"speakers", nlohmann::json::array()}}));
}

TEST(JSONExportTest, ATimeThatIsNotANumberFailsWithoutBytes) {
    // JSON has no form for NaN or infinity, so encode has to throw instead of returning a document
    // with a changed time.
    for (double bad : {std::nan(""), double(INFINITY)}) {
        AudioRecordingSession r = test::bareRecording();
        r.wordTimestamps = std::vector<WordTimestamp>{{"x", 0, bad, 1}};
        EXPECT_THROW(JSONExport::encode(JSONExport::Document(r)), json::EncodeError);
        // Cleared so that the second throw can come only from the duration.
        r.wordTimestamps.reset();
        r.duration = bad;
        EXPECT_THROW(JSONExport::encode(JSONExport::Document(r)), json::EncodeError);
    }
}

TEST(JSONExportTest, TextThatIsNotUtf8IsKeptReadable) {
    AudioRecordingSession r = test::bareRecording();
    // The byte FF never occurs in UTF-8. It is replaced by U+FFFD, whose three bytes are EF BF BD,
    // and the text around it stays.
    r.summary = std::string("ok \xff end");
    const nlohmann::json j = readBack(JSONExport::encode(JSONExport::Document(r)));
    EXPECT_EQ(j["summary"], "ok \xEF\xBF\xBD end");
}

} // namespace
} // namespace nembit
