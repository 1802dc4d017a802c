/*
 * Checks how a model's reply becomes a SummaryResult, how that result is stored as JSON and read
 * back, and how the writer of the notes is chosen. A reply passes through three stages that fail
 * differently: finding the object in the text, reading it as JSON, and checking its fields.
 * Speaker names go through a further check against the labels, the attendees and the transcript,
 * and only when they were asked for.
 */
#include "library/SummaryResult.h"
#include "notes/LLMError.h"
#include "notes/LLMSummaryEngine.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace nembit {
namespace {

// The labels, attendee and transcript are fixed, so a name in a reply counts as backed only if it
// fits these: "Ben" and "Anna" are spoken, and Anna Kovacs is invited.
SummaryResult parse(const std::string& reply, bool askedForNames = false) {
    return LLMSummaryEngine::parseReply(reply, askedForNames, {"Speaker 1", "Speaker 2"}, {"Anna Kovacs"},
                                        "Thanks Ben, and Anna agrees.");
}

TEST(SummaryParsingTest, TheObjectIsFoundInsideProseAndCodeFences) {
    // A null list is read as an empty one, so a model that answers null for "no decisions" does
    // not lose the notes.
    const auto r = parse("Here are your notes:\n```json\n{\"executiveSummary\": \"Shipped.\", \"keyDecisions\": null}\n```\nDone.");
    EXPECT_EQ(r.executiveSummary, "Shipped.");
    EXPECT_TRUE(r.keyDecisions.empty());
    // Parsing does not say who wrote the notes; the round-trip test below sets that field itself.
    EXPECT_FALSE(r.writtenBy);

    // The second reply has both braces but in the wrong order, so finding one of each is not
    // enough to make an object.
    for (const char* bad : {"no braces at all", "} before {", ""}) {
        try {
            parse(bad);
            ADD_FAILURE() << bad;
        } catch (const LLMError& e) {
            EXPECT_EQ(e.which(), LLMErrorKind::invalidResponse);
            EXPECT_STREQ(e.what(), "The AI's answer was not in the shape nembit needs, so no notes were made.");
        }
    }
}

TEST(SummaryParsingTest, AnAnswerThatIsNotJsonFailsWithTheReadersSentence) {
    // The brackets balance, so this is well-formed JSON and has to be refused for its depth alone,
    // with a sentence of its own.
    const std::string deep = R"({"executiveSummary":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
    const std::vector<std::pair<std::string, std::string>> cases{
        {R"({"executiveSummary": Shipped})", "The data is not valid JSON."},
        {deep, "The data is nested too deeply to be read."},
    };
    for (const auto& [reply, sentence] : cases) {
        try {
            parse(reply);
            ADD_FAILURE() << reply.substr(0, 40);
        } catch (const std::exception& e) {
            EXPECT_EQ(e.what(), sentence);
        }
    }
}

TEST(SummaryParsingTest, AnswersOfTheWrongShapeFail) {
    // Each reply breaks one rule: summary missing, summary null, a string in place of a list, a
    // to-do without its task, a section without its title, and a name that is a number. The last
    // one fails even though names were not asked for, so the shape is checked before names are
    // discarded.
    for (const char* bad : {R"({"keyDecisions": []})", R"({"executiveSummary": null})",
                            R"({"executiveSummary": "x", "keyDecisions": "one"})",
                            R"({"executiveSummary": "x", "actionItems": [{"assignee": "Ann"}]})",
                            R"({"executiveSummary": "x", "sections": [{"points": ["a"]}]})",
                            R"({"executiveSummary": "x", "speakerNames": {"Speaker 1": 3}})"})
        EXPECT_ANY_THROW(parse(bad)) << bad;
}

TEST(SummaryParsingTest, ItemsSectionsAndTitleAreReadAsTheAnswerGivesThem) {
    // Points that are empty or only spaces are dropped, and a section left without points goes
    // with them, as "Empty" and "None" do. A point holding a newline counts as content, so "Break"
    // stays, and an empty title does not remove a section. Repeated decisions are kept and the
    // unknown key is ignored.
    const auto r = parse(R"({
        "suggestedTitle": "  Launch plan \n",
        "executiveSummary": " We ship. ",
        "keyDecisions": ["Ship Friday", "Ship Friday"],
        "actionItems": [{"task": "Write post", "assignee": "", "dueDate": null}, {"task": "Call Ben"}],
        "sections": [{"title": "Empty", "points": ["", "   "]},
                     {"title": "Break", "points": ["\n"]},
                     {"title": "", "points": ["kept", " "]},
                     {"title": "None"}],
        "speakerNames": {"Speaker 1": "Ben"},
        "extra": 1})");
    EXPECT_EQ(r.suggestedTitle, "Launch plan");
    EXPECT_EQ(r.executiveSummary, " We ship. ");
    EXPECT_EQ(r.keyDecisions.size(), 2u);
    ASSERT_EQ(r.actionItems.size(), 2u);
    EXPECT_EQ(r.actionItems[0].assignee, "");
    EXPECT_FALSE(r.actionItems[0].dueDate);
    EXPECT_FALSE(r.actionItems[0].isCompleted);
    // The reply carries no ids, so each to-do has to be given one of its own while parsing.
    EXPECT_NE(r.actionItems[0].id, r.actionItems[1].id);
    ASSERT_EQ(r.sections.size(), 2u);
    EXPECT_EQ(r.sections[0].title, "Break");
    EXPECT_EQ(r.sections[1].points, std::vector<std::string>{"kept"});
    // Names were not asked for, so none are kept; the title stays.
    EXPECT_TRUE(r.speakerNames.empty());

    // A title that is blank after trimming becomes no title at all, not an empty string.
    EXPECT_FALSE(parse(R"({"executiveSummary": "x", "suggestedTitle": " \n"})").suggestedTitle);
}

TEST(SummaryParsingTest, AskedForNamesKeepOnlyThoseTheTranscriptOrInvitationBacks) {
    const auto r = parse(R"({"executiveSummary": "x",
        "speakerNames": {"Speaker 1": "Ben", "Speaker 2": "Anna", "Speaker 9": "Cleo"}})", true);
    EXPECT_EQ(r.speakerNames, (std::map<std::string, std::string>{{"Speaker 1", "Ben"}, {"Speaker 2", "Anna"}}));
}

TEST(SummaryParsingTest, NotesGoToJsonAndBackWithTheirKeysInOrder) {
    SummaryResult notes = parse(R"({"executiveSummary": "x", "actionItems": [{"task": "Call"}],
                                    "sections": [{"title": "T", "points": ["p"]}]})");
    notes.writtenBy = "claude";
    // The ordered type is needed because plain nlohmann::json sorts its keys by name, which would
    // hide the order being checked. The suggested title has no value here and so has no key, while
    // the empty speaker names are still written.
    const nlohmann::ordered_json j = notes;
    std::vector<std::string> keys;
    for (const auto& [key, value] : j.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"executiveSummary", "keyDecisions", "actionItems", "sections",
                                              "speakerNames", "writtenBy"}));
    EXPECT_EQ(j.get<SummaryResult>(), notes);
    // Stored notes are read more strictly than a reply: parsing accepts an object with just the
    // summary, but this conversion throws.
    EXPECT_ANY_THROW((void)nlohmann::ordered_json::parse(R"({"executiveSummary": "x"})").get<SummaryResult>());
}

TEST(SummaryParsingTest, TheWriterFollowsProviderKeyAndSignIn) {
    // Sign-in matters only when the key is empty. A key of one space counts as a key, and without
    // a provider the result is "extract" whatever the other two values are.
    EXPECT_EQ(LLMSummaryEngine::writer(AIProvider::gemini, "", false), "extract");
    EXPECT_EQ(LLMSummaryEngine::writer(AIProvider::gemini, "", true), "managed");
    EXPECT_EQ(LLMSummaryEngine::writer(AIProvider::gemini, "k", true), "gemini");
    EXPECT_EQ(LLMSummaryEngine::writer(AIProvider::claude, " ", false), "claude");
    EXPECT_EQ(LLMSummaryEngine::writer(std::nullopt, "k", true), "extract");
}

} // namespace
} // namespace nembit
