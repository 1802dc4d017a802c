/*
 * Fixes the exact spelling of raw names, storage keys, error sentences, chat links and consent
 * texts. The helpers tested turn a provider, destination or upload into text, so the cases are
 * direct comparisons with no rig or stored state. Consent wording varies with the destination, and
 * for uploads with the recording's title.
 */
#include "ai/AIConsentQuestion.h"
#include "ai/AIDestination.h"
#include "ai/AIProvider.h"
#include "ai/AIProviderError.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

TEST(AIVocabularyTest, ProvidersAreNamedExactly) {
    EXPECT_EQ(aiProvider::fromRawValue("openai"), AIProvider::openai);
    // Matching is exact: other capitals, an empty name and a leading space all give no provider.
    // The streamed value shows which input failed.
    for (const char* raw : {"Claude", "", "OPENAI", " gemini"}) EXPECT_FALSE(aiProvider::fromRawValue(raw)) << raw;
    EXPECT_EQ(aiProvider::keychainAccount(AIProvider::claude), "ai.claude.apiKey");
    EXPECT_EQ(aiProvider::modelDefaultsKey(AIProvider::gemini), "ai.gemini.model");
    EXPECT_EQ(aiDestination::fromRawValue("openAIAudio"), AIDestination::openAIAudio);
    EXPECT_FALSE(aiDestination::fromRawValue("openaiaudio"));
    EXPECT_EQ(aiDestination::fromProvider(std::nullopt), AIDestination::managed);
}

TEST(AIVocabularyTest, ErrorSentences) {
    EXPECT_STREQ(AIProviderError::noKey(AIProvider::claude).what(),
                 "No Claude API key. Add one under Settings \u203A AI models.");
    // A 403 is reported as a rejected key and the body is dropped; a 500 keeps the body after a
    // colon, or ends at the code when it is empty.
    EXPECT_STREQ(AIProviderError::http(AIProvider::claude, 403, "ignored").what(),
                 "Claude rejected the API key (HTTP 403).");
    EXPECT_STREQ(AIProviderError::http(AIProvider::openai, 500, "").what(), "OpenAI returned HTTP 500");
    EXPECT_STREQ(AIProviderError::http(AIProvider::openai, 500, "busy").what(), "OpenAI returned HTTP 500: busy");
    EXPECT_STREQ(AIProviderError::transport(AIProvider::gemini, "No HTTP response").what(),
                 "Could not reach Gemini: No HTTP response");
}

TEST(AIVocabularyTest, WebChatLinksCarryTheQuestionAsOneValue) {
    // Reserved characters are escaped so that the question stays inside q: a bare & would start
    // another parameter, and the # in the next case would start the fragment. There é becomes
    // %C3%A9, its two UTF-8 bytes.
    EXPECT_EQ(aiProvider::webChatURL(AIProvider::claude, "a b&c=d?"), "https://claude.ai/new?q=a%20b%26c%3Dd%3F");
    EXPECT_EQ(aiProvider::webChatURL(AIProvider::openai, "caf\u00E9#1"), "https://chatgpt.com/?q=caf%C3%A9%231");
    EXPECT_EQ(aiProvider::webChatURL(AIProvider::gemini, "anything"), aiProvider::webChatURL(AIProvider::gemini, ""));
}

TEST(AIVocabularyTest, ConsentWordingNamesTheCompanyAndThisComputer) {
    // The 31 characters are the 20 of "Nothing was sent to " plus the 11 of "ElevenLabs,"; the
    // managed case is 20 plus 7.
    EXPECT_EQ(AIConsentRequired::sentence(AIDestination::planElevenLabsAudio).substr(0, 31),
              "Nothing was sent to ElevenLabs,");
    EXPECT_EQ(std::string(AIConsentRequired(AIDestination::managed).what()).substr(0, 27), "Nothing was sent to nembit,");
    EXPECT_EQ(aiDestination::askTitle(AIDestination::openAIAudio), "Upload recordings to OpenAI?");
    EXPECT_EQ(aiDestination::summary(AIDestination::gemini), "Transcripts and notes to Google.");
    EXPECT_EQ(aiDestination::ifDeclined(AIDestination::elevenLabsAudio),
              aiDestination::ifDeclined(AIDestination::planElevenLabsAudio));
    EXPECT_EQ(aiDestination::whatIsSent(AIDestination::managed), aiDestination::whatIsSent(AIDestination::claude));
    EXPECT_EQ(aiDestination::whereItGoes(AIDestination::claude),
              "It goes straight from this computer to Anthropic on your own key, and Anthropic's terms for that key "
              "apply. nembit does not see it.");

    // An empty title still counts as a title and leaves empty quotes; only a missing one gives
    // "this recording".
    AIUpload upload{Uuid::random(), AIDestination::planElevenLabsAudio, "/x.wav", std::string()};
    EXPECT_EQ(upload.askTitle(), "Send \u201C\u201D to ElevenLabs?");
    upload.recordingTitle = "Q3 \"plan\"?";
    EXPECT_EQ(upload.askTitle(), "Send \u201CQ3 \"plan\"?\u201D to ElevenLabs?");
    upload.recordingTitle.reset();
    const AIConsentQuestion uploadQuestion{upload.destination, upload};
    EXPECT_EQ(uploadQuestion.title(), "Send this recording to ElevenLabs?");
    // With an upload present the id is the upload's own, so two questions about the same
    // destination stay distinct.
    EXPECT_EQ(uploadQuestion.id(), upload.id.toString());
    EXPECT_EQ(uploadQuestion.footnote(),
              "If you don't allow it, this recording is transcribed on this computer instead. To stop being asked, "
              "turn it off under Settings \u203A AI models \u203A AI permissions.");
    EXPECT_EQ((AIConsentQuestion{AIDestination::openAIAudio, std::nullopt}.footnote()),
              "Recordings are transcribed on this computer instead. You can change this at any time under "
              "Settings \u203A AI models \u203A AI permissions.");
}

} // namespace
} // namespace nembit
