#include "notes/LLMSummaryEngine.h"
#include "platform/language/NameTagger.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

TEST(OnDeviceExtractTest, LabelledLinesGiveAToDoForTheNamedPerson) {
    const auto r = LLMSummaryEngine::onDeviceExtract(
        "Speaker 1: Anna, we need to send the contract by Friday.\nSpeaker 2: Sounds good.", "Meeting");
    ASSERT_EQ(r.actionItems.size(), 1u);
    EXPECT_EQ(r.actionItems[0].task, "Anna, we need to send the contract by Friday");
    EXPECT_EQ(r.actionItems[0].assignee, "Anna");
    EXPECT_FALSE(r.actionItems[0].isCompleted);
    EXPECT_EQ(r.keyDecisions, std::vector<std::string>{"Anna, we need to send the contract by Friday"});
    EXPECT_EQ(r.executiveSummary, "Anna, we need to send the contract by Friday.");
    EXPECT_TRUE(r.sections.empty());
    EXPECT_FALSE(r.writtenBy);
}

TEST(OnDeviceExtractTest, WithoutCuesTheFallbackToDoIsAlreadyDone) {
    const auto r = LLMSummaryEngine::onDeviceExtract("The weather was lovely today. Twelve chars!", "Meeting");
    ASSERT_EQ(r.actionItems.size(), 1u);
    EXPECT_EQ(r.actionItems[0].task, "Go over the recording and its to-dos in nembit");
    EXPECT_EQ(r.actionItems[0].assignee, "Self");
    EXPECT_TRUE(r.actionItems[0].isCompleted);
    // "Twelve chars" has exactly 12 characters and is kept; an 11-character one is not.
    EXPECT_EQ(r.keyDecisions, (std::vector<std::string>{"The weather was lovely today", "Twelve chars"}));
    EXPECT_EQ(LLMSummaryEngine::onDeviceExtract("Eleven char.", "M").keyDecisions.size(), 0u);

    const auto empty = LLMSummaryEngine::onDeviceExtract("", "Meeting");
    EXPECT_EQ(empty.executiveSummary, "Recorded (Meeting).");
    EXPECT_TRUE(empty.keyDecisions.empty());
}

TEST(OnDeviceExtractTest, AtMostEightToDosAndUnendedTextIsOneSentence) {
    std::string text;
    for (int i = 0; i < 12; ++i) text += "Item " + std::to_string(i) + " will be done soon. ";
    EXPECT_EQ(LLMSummaryEngine::onDeviceExtract(text, "Meeting").actionItems.size(), 8u);
    const auto one = LLMSummaryEngine::onDeviceExtract("a sentence without any end", "Meeting");
    EXPECT_EQ(one.keyDecisions, std::vector<std::string>{"a sentence without any end"});
    EXPECT_EQ(one.executiveSummary, "a sentence without any end.");
}

TEST(OnDeviceExtractTest, LabelsAreStrippedButTimesAreKept) {
    EXPECT_EQ(LLMSummaryEngine::onDeviceExtract("Agenda: budget, hiring and travel", "M").keyDecisions,
              std::vector<std::string>{"budget, hiring and travel"});
    EXPECT_EQ(LLMSummaryEngine::onDeviceExtract("At 10:30 we review the launch plan", "M").keyDecisions,
              std::vector<std::string>{"At 10:30 we review the launch plan"});
    const std::string longLead = "This lead-in runs on for well over thirty characters: and goes on";
    EXPECT_EQ(LLMSummaryEngine::onDeviceExtract(longLead, "M").keyDecisions, std::vector<std::string>{longLead});
}

TEST(OnDeviceExtractTest, TheTaggerFindsPeoplesNamesAsWritten) {
    EXPECT_EQ(NameTagger::personalNames("Thanks Mary Ann Smith. We met Ben on Monday, and Ben agreed."),
              (std::vector<std::string>{"Mary Ann Smith", "Ben", "Ben"}));
    // A sentence opener the text also writes in lower case is no name.
    EXPECT_EQ(NameTagger::personalNames("Sounds good. It sounds fine to Priya."), std::vector<std::string>{"Priya"});
}

} // namespace
} // namespace nembit
