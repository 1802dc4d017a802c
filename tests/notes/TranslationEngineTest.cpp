/*
 * Checks translation of a transcript, first as pure text handling and then through the engine
 * against a local HTTP server. Turns are sent as numbered lines, split over several requests when
 * there are many, and each answer is matched back to its turns by number. The spoken words are
 * kept beside the translation so that it can be replaced or undone. Engine results arrive through
 * a callback, so the tests have to drain the main queues by hand until it has run.
 */
#include "ai/AIConnectionsManager.h"
#include "ai/AIProviderError.h"
#include "app/KeychainStore.h"
#include "notes/TranslationEngine.h"
#include "platform/secrets/MemorySecretBackend.h"
#include "support/TestEnvironment.h"

#include "support/AITestRig.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <thread>

namespace nembit {
namespace {

using nlohmann::json;

SpeakerSegment turn(std::string text) {
    return SpeakerSegment::make(Uuid::random(), "Speaker 1", std::nullopt, 0, 1, std::move(text));
}

TEST(TranslationTextTest, LinesAreNumberedAndReadBackByNumber) {
    // A line break inside a turn is folded into one space, since each turn must fill exactly one
    // line. An empty turn still gets its number, so the later ones keep their places.
    EXPECT_EQ(TranslationEngine::numbered({"Hello there", "See you\n  tomorrow", ""}),
              "[1] Hello there\n[2] See you tomorrow\n[3] ");
    // The numbers decide the order, not the position in the reply. Lines without a number are
    // ignored, and the first answer for a number wins over a repeat.
    EXPECT_EQ(TranslationEngine::parseNumbered("Here you go:\n[2] Bis bald\n[1] Hallo\n[1] Nochmals", 2),
              (std::vector<std::string>{"Hallo", "Bis bald"}));
    // Two lines are expected but only 1 is usable, as 3 and 0 are out of range. A partial answer
    // is refused as a whole, because a gap would leave a turn without its translation.
    EXPECT_FALSE(TranslationEngine::parseNumbered("[1] Hallo\n[3] Drei\n[0] Null", 2));
    EXPECT_FALSE(TranslationEngine::parseNumbered("[1] Hallo\n[2]   ", 2));
    EXPECT_FALSE(TranslationEngine::parseNumbered("[1] Hallo", 0));
}

TEST(TranslationTextTest, TranslatingAgainStartsFromTheSpokenWordsAndRestoringPutsThemBack) {
    AudioRecordingSession r;
    r.transcriptText = "Hello there See you";
    r.speakerSegments = std::vector<SpeakerSegment>{turn("Hello there"), turn("See you")};
    const auto german = TranslationEngine::applying(r, "German", {"Hallo", "Bis bald"});
    EXPECT_EQ(german.transcriptText, "Hallo Bis bald");
    EXPECT_EQ(german.originalTranscript->translatedTo, "German");
    // The recording passed in is already German, yet the kept original must remain the English
    // words. Only the language recorded beside it changes.
    const auto french = TranslationEngine::applying(german, "French", {"Salut", "A bientot"});
    EXPECT_EQ(french.originalTranscript->segmentTexts, german.originalTranscript->segmentTexts);
    EXPECT_EQ(french.originalTranscript->translatedTo, "French");
    const auto back = TranslationEngine::restoringOriginal(french);
    EXPECT_EQ(back.transcriptText, "Hello there See you");
    EXPECT_EQ((*back.speakerSegments)[1].text, "See you");
    EXPECT_FALSE(back.originalTranscript);
}

// Members are built in the order they are declared and destroyed in reverse. The keychain and rig
// must therefore stand before the connections, and the connections before the engine that is given
// them.
class TranslationEngineTest : public ::testing::Test {
protected:
    test::ManualMain main;
    test::AIEngineRig rig;
    KeychainStore keychain{std::make_shared<MemorySecretBackend>(), std::make_shared<AbsentSecretBackend>()};
    AIConnectionsManager connections{keychain, rig.defaults, rig.engine, &rig.account};
    TranslationEngine engine{rig.engine, connections};

    struct Result {
        std::optional<AudioRecordingSession> recording;
        std::exception_ptr error;
    };
    // Turns the callback into a return value by draining both queues until the callback has run.
    // If it does not come in time, the wait is recorded as a failure and an empty Result is
    // returned, so callers should check the error or recording before using it.
    Result translate(const AudioRecordingSession& r, std::string language) {
        std::optional<Result> result;
        engine.translate(r, language, [&](auto t, auto e) { result = Result{std::move(t), e}; });
        EXPECT_TRUE(rig.main.drainUntil([&] {
            main.drain();
            return result.has_value();
        }));
        return result.value_or(Result{});
    }
};

TEST_F(TranslationEngineTest, OnlyTheUsersOwnKeyTranslatesAndLongTranscriptsGoInPieces) {
    AudioRecordingSession r;
    r.transcriptText = "Hello";
    // Signed in but without a key: nothing goes to the managed AI.
    rig.account.signedIn = true;
    rig.account.token = "tok";
    auto failed = translate(r, "German");
    ASSERT_TRUE(test::errorAs<AIProviderError>(failed.error));
    // The error alone would not show that nothing left the machine; the request count does.
    EXPECT_EQ(rig.seen.count(), 0u);

    ASSERT_TRUE(connections.setKey("k", AIProvider::openai));
    rig.consent.record(AIDestination::openai, true);
    rig.peer.server().Post("/v1/chat/completions", [this](const httplib::Request& in, httplib::Response& out) {
        rig.seen.add(in);
        // Message 0 is the prompt and message 1 holds the numbered lines.
        const std::string text = json::parse(in.body)["messages"][1]["content"];
        // Echo every numbered line back, upper-cased as the "translation".
        std::string all = text;
        // Digits and brackets have no upper case, so the line numbers survive and the reply can be
        // read back. The cast to unsigned char is required because toupper is undefined for
        // negative values.
        for (auto& c : all) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        out.set_content(json{{"choices", json::array({{{"message", {{"content", all}}}}})}}.dump(), "application/json");
    });
    std::vector<SpeakerSegment> turns;
    // The 400 turns come to 22,290 characters before numbering, enough to need more than one
    // request.
    for (int i = 0; i < 400; ++i) turns.push_back(turn("line number " + std::to_string(i) + " " + std::string(40, 'a')));
    r.speakerSegments = turns;
    const auto done = translate(r, "German");
    ASSERT_FALSE(done.error) << sentenceOf(done.error);
    EXPECT_GT(rig.seen.count(), 1u);
    // The last turn is checked because it can only be right if the pieces were put back together
    // in order.
    EXPECT_EQ((*done.recording->speakerSegments)[399].text, "LINE NUMBER 399 " + std::string(40, 'A'));
    EXPECT_EQ(json::parse(rig.seen.last().body)["messages"][0]["content"], TranslationEngine::segmentsPrompt("German"));

    AudioRecordingSession blank;
    blank.transcriptText = "   ";
    EXPECT_EQ(sentenceOf(translate(blank, "German").error), "There is no transcript to translate.");
}

// Mended: a key removed between two requests ends the translation with the
// missing-key error, and nothing more is sent.
TEST_F(TranslationEngineTest, AKeyRemovedMidWayEndsWithTheMissingKeyError) {
    ASSERT_TRUE(connections.setKey("k", AIProvider::openai));
    rig.consent.record(AIDestination::openai, true);
    // The first answer waits until the key is gone.
    std::atomic<bool> keyGone{false};
    rig.peer.server().Post("/v1/chat/completions", [&](const httplib::Request& in, httplib::Response& out) {
        rig.seen.add(in);
        // The wait ends after about 10 seconds even if the flag is never set, so a failed check
        // cannot hold the server's thread for good.
        for (int i = 0; i < 1000 && !keyGone; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        out.set_content(json{{"choices", json::array({{{"message", {{"content", "[1] X"}}}}})}}.dump(),
                        "application/json");
    });
    std::vector<SpeakerSegment> turns;
    for (int i = 0; i < 400; ++i) turns.push_back(turn("line number " + std::to_string(i) + " " + std::string(40, 'a')));
    AudioRecordingSession r;
    r.speakerSegments = turns;
    std::optional<Result> result;
    // The engine is called directly because the fixture's helper would block until the end, and
    // this test has to act while the first request is still open.
    engine.translate(r, "German", [&](auto t, auto e) { result = Result{std::move(t), e}; });
    // Both queues are drained while waiting, for up to about 10 seconds, so that the engine can
    // get as far as sending its first request.
    for (int i = 0; i < 2000 && rig.seen.count() == 0; ++i) {
        rig.main.drain();
        main.drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(rig.seen.count(), 1u);
    // Saving an empty key removes it. This has to come before the flag is set, or the next request
    // could still go out with the old key.
    ASSERT_TRUE(connections.setKey("", AIProvider::openai));
    keyGone = true;
    ASSERT_TRUE(rig.main.drainUntil([&] {
        main.drain();
        return result.has_value();
    }));
    // What was translated before the failure is not handed over as a partial recording.
    EXPECT_FALSE(result->recording);
    const auto error = test::errorAs<AIProviderError>(result->error);
    ASSERT_TRUE(error);
    EXPECT_EQ(std::string(error->what()), "No OpenAI API key. Add one under Settings \u203A AI models.");
    // The count is still one, so the key was looked up again before a second request was sent.
    EXPECT_EQ(rig.seen.count(), 1u);
}

} // namespace
} // namespace nembit
