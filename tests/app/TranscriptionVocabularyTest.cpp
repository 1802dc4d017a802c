/*
 * Checks the fixed vocabulary of transcription: languages, model qualities and engine modes, with
 * the strings they are stored and sent under. Lookups match exactly, and the tests pin down what
 * happens to a string that does not match, which differs by function: a fallback value, nullopt or
 * an exception. The engine tests also cover which modes are offered and when a chosen mode gives
 * way to the on-device one.
 */
#include "app/SpokenLanguage.h"
#include "app/TranscriptionEngineMode.h"
#include "app/TranscriptionQuality.h"

#include "base/Json.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

TEST(SpokenLanguage, NamedIsExactWithAutomaticFallback) {
    const auto& german = SpokenLanguage::named("German");
    EXPECT_EQ(german.whisperCode, "de");
    EXPECT_EQ(german.localeIdentifier, "de-DE");
    // Case and spaces matter: "German" is found, but "german" and "English " fall back to
    // automatic, which has no Whisper code.
    for (const char* name : {"german", "", "English "}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(SpokenLanguage::named(name), SpokenLanguage::automatic());
        EXPECT_EQ(SpokenLanguage::named(name).whisperCode, std::nullopt);
    }
    EXPECT_EQ(SpokenLanguage::named("English").localeIdentifier, "en-AU");
    // The two codes need not share a language part: Norwegian is "no" for Whisper but "nb-NO" as a
    // locale, so one cannot be derived from the other.
    EXPECT_EQ(SpokenLanguage::named("Norwegian").whisperCode, "no");
    EXPECT_EQ(SpokenLanguage::named("Norwegian").localeIdentifier, "nb-NO");
    EXPECT_EQ(SpokenLanguage::all().back().name, "Vietnamese");
}

TEST(TranscriptionQuality, ModelNames) {
    using enum TranscriptionQuality;
    EXPECT_EQ(transcriptionQuality::modelName(std::nullopt, fast), "openai_whisper-base");
    // Only "en" gets the ".en" model, and only for fast; "de" shares the plain name with no
    // language at all, and accurate has the same model for English.
    EXPECT_EQ(transcriptionQuality::modelName(std::string("en"), fast), "openai_whisper-base.en");
    EXPECT_EQ(transcriptionQuality::modelName(std::string("de"), fast), "openai_whisper-base");
    EXPECT_EQ(transcriptionQuality::modelName(std::string("en"), accurate),
              "openai_whisper-large-v3-v20240930_turbo_632MB");
    EXPECT_EQ(transcriptionQuality::fromRawValue("accurate"), accurate);
    EXPECT_EQ(transcriptionQuality::fromRawValue("Fast"), std::nullopt);
}

TEST(TranscriptionEngineMode, RawValuesRoundTripExactly) {
    // The stored text must lead back to the same mode, or a saved choice would be lost at the next
    // read.
    for (auto mode : transcriptionEngineMode::allCases)
        EXPECT_EQ(transcriptionEngineMode::fromRawValue(transcriptionEngineMode::rawValue(mode)), mode);
    EXPECT_EQ(transcriptionEngineMode::fromRawValue("on-device speech (private)"), std::nullopt);
    EXPECT_EQ(transcriptionEngineMode::fromRawValue("ElevenLabs Scribe "), std::nullopt);
}

} // namespace
} // namespace nembit

namespace nembit {
namespace {

TEST(TranscriptionEngineMode, StoredValuesNamesAndChoices) {
    using enum TranscriptionEngineMode;
    namespace m = transcriptionEngineMode;
    EXPECT_EQ(m::fromRawValue("ElevenLabs Scribe"), elevenLabs);
    // Where fromRawValue gives nullopt, fromStored falls back to the on-device mode, for a wrong
    // case, a shortened name and a missing value alike.
    for (auto stored : {std::optional<std::string_view>("elevenlabs scribe"), std::optional<std::string_view>("ElevenLabs"),
                        std::optional<std::string_view>()})
        EXPECT_EQ(m::fromStored(stored), onDeviceWhisper);
    EXPECT_EQ(m::shortName(planElevenLabs), "ElevenLabs through nembit");
    EXPECT_EQ(m::providerName(planElevenLabs), "ElevenLabs");
    EXPECT_EQ(m::providerName(onDeviceWhisper), "");
    EXPECT_EQ(m::audioDestination(openAI), "openAIAudio");
    EXPECT_EQ(m::audioDestination(onDeviceWhisper), std::nullopt);

    using List = std::vector<TranscriptionEngineMode>;
    // planElevenLabs is listed when the first argument is true or when it is itself the second
    // argument, so a mode already chosen does not vanish from its own list.
    EXPECT_EQ(m::choices(false, std::nullopt), (List{onDeviceWhisper, openAI, elevenLabs}));
    EXPECT_EQ(m::choices(false, planElevenLabs), (List{onDeviceWhisper, openAI, elevenLabs, planElevenLabs}));
    EXPECT_EQ(m::choices(true, std::nullopt), (List{onDeviceWhisper, openAI, elevenLabs, planElevenLabs}));
}

TEST(TranscriptionEngineMode, EffectiveNeverLeavesWithoutAnAnswer) {
    using enum TranscriptionEngineMode;
    namespace m = transcriptionEngineMode;
    // The three flags say what is set up, and the callback answers for each mode. The next two
    // values each change one thing: unasked refuses every mode, signedOut clears the third flag.
    m::Readiness everything{true, true, true, [](TranscriptionEngineMode) { return true; }};
    m::Readiness unasked{true, true, true, [](TranscriptionEngineMode) { return false; }};
    m::Readiness signedOut{true, true, false, [](TranscriptionEngineMode) { return true; }};
    for (auto mode : m::allCases) {
        EXPECT_EQ(m::effective(mode, everything), mode);
        // All flags are true here, so the callback's refusal alone is enough to keep the audio on
        // the device.
        EXPECT_EQ(m::effective(mode, unasked), onDeviceWhisper);
    }
    EXPECT_EQ(m::effective(planElevenLabs, signedOut), onDeviceWhisper);
    EXPECT_EQ(m::effective(openAI, m::Readiness{}), onDeviceWhisper);
}

} // namespace
} // namespace nembit

namespace nembit {
namespace {

TEST(TranscriptionQuality, WordingAndWhatThisComputerOffers) {
    using enum TranscriptionQuality;
    namespace q = transcriptionQuality;
    EXPECT_EQ(q::label(accurate), "Accurate");
    EXPECT_EQ(q::downloadSize(fast), "145 MB");
    EXPECT_EQ(q::detail(accurate), "About 630 MB. Downloads once, then runs on this computer like the smaller one.");
    const std::vector<std::string> withLarge{"openai_whisper-base", std::string(q::accurateModelName)};
    EXPECT_EQ(q::available(withLarge), (std::vector<TranscriptionQuality>{fast, accurate}));
    // The large model must be present under its exact name; "openai_whisper-large-v3" does not
    // bring accurate into the list.
    EXPECT_EQ(q::available({"openai_whisper-base", "openai_whisper-large-v3"}), std::vector<TranscriptionQuality>{fast});
}

TEST(TranscriptionEngineMode, CodedAsItsRawValue) {
    const json::Json encoded = TranscriptionEngineMode::openAI;
    EXPECT_EQ(json::dump(encoded), R"j("OpenAI (gpt-4o-transcribe)")j");
    EXPECT_EQ(json::parse(R"j("OpenAI (gpt-4o-transcribe)")j").get<TranscriptionEngineMode>(), TranscriptionEngineMode::openAI);
    // Decoding is strict, unlike fromStored: an unknown string and a value of the wrong type both
    // throw DecodeError instead of falling back.
    EXPECT_THROW(json::parse(R"j("openai")j").get<TranscriptionEngineMode>(), json::DecodeError);
    EXPECT_THROW(json::parse("3").get<TranscriptionEngineMode>(), json::DecodeError);
}

} // namespace
} // namespace nembit
