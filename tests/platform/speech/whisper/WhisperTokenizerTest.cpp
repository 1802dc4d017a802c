/*
 * Checks that a tokenizer built from a model file's vocabulary agrees with the reference on
 * special token ids and on encoding, and that text survives a round trip through tokens. Only the
 * vocabulary and its size are passed to the tokenizer, so no model is run.
 */
#include "WhisperReference.h"

#include "platform/speech/whisper/GgmlModelFile.h"
#include "platform/speech/whisper/WhisperTokenizer.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

using test::WhisperReference;

TEST(WhisperTokenizerTest, SpecialTokensAndPromptEncodingMatchTheReferenceForEachLayout) {
    SKIP_WITHOUT_WHISPER_REFERENCE();
    // Several models are needed because the ids are compared per file: an id that fits one
    // vocabulary may be wrong in another.
    for (const char* name : {"synthetic-en-f16", "synthetic-multi-q5_0", "synthetic-v3-128mel-q5_0"}) {
        SCOPED_TRACE(name);
        GgmlModelFile file(WhisperReference::modelPath(name));
        WhisperTokenizer tokenizer(file.vocabulary(), file.hyperParameters().nVocab);
        const auto& special = WhisperReference::model(name)["special_tokens"];
        EXPECT_EQ(tokenizer.eot(), special["eot"].get<int>());
        EXPECT_EQ(tokenizer.sot(), special["sot"].get<int>());
        EXPECT_EQ(tokenizer.translate(), special["translate"].get<int>());
        EXPECT_EQ(tokenizer.transcribe(), special["transcribe"].get<int>());
        EXPECT_EQ(tokenizer.startOfPrevious(), special["prev"].get<int>());
        EXPECT_EQ(tokenizer.noSpeech(), special["nosp"].get<int>());
        EXPECT_EQ(tokenizer.noTimestamps(), special["notimestamps"].get<int>());
        EXPECT_EQ(tokenizer.timestampBegin(), special["timestamp_begin"].get<int>());
        // The manifest lists language tokens just for some models, so these checks depend on the
        // entry being there. English is checked both ways, from code to id and back.
        if (special.contains("lang_en")) {
            EXPECT_EQ(tokenizer.languageToken("en"), special["lang_en"].get<int>());
            EXPECT_EQ(tokenizer.languageCode(special["lang_en"].get<int>()), "en");
        }
        if (special.contains("lang_last_yue")) {
            EXPECT_EQ(tokenizer.languageToken("yue"), special["lang_last_yue"].get<int>());
        }

        const std::string sentence = " hello world please call me tomorrow morning";
        // The same list feeds the decoder test as forced tokens, so an encoding that differs here
        // is not what that test decodes.
        auto expected = WhisperReference::model(name)["vectors"]["logits_forced"]["forced_tokens"].get<std::vector<int>>();
        EXPECT_EQ(tokenizer.encode(sentence), expected);
        // The leading space belongs to the text and must come back too.
        EXPECT_EQ(tokenizer.text(expected), sentence);
    }
}

TEST(WhisperTokenizerTest, TextOfTokensJoinsCharactersSplitAcrossTokens) {
    SKIP_WITHOUT_WHISPER_REFERENCE();
    GgmlModelFile file(WhisperReference::modelPath("synthetic-multi-q5_0"));
    WhisperTokenizer tokenizer(file.vocabulary(), file.hyperParameters().nVocab);
    for (std::string text : {" naïve café, Zoë's 日本語 ünïcödé", " Dr. O'Neil's 42 words,  spaced", " 🙂 emoji"}) {
        // Checks the round trip and not which tokens were chosen. Accents, Japanese, a doubled
        // space and an emoji of four UTF-8 bytes must come back byte for byte, so joining has to
        // work on bytes rather than on whole characters.
        auto tokens = tokenizer.encode(text);
        EXPECT_EQ(tokenizer.text(tokens), text);
        // Some characters take more than one token; each token alone may be half a character.
        tokens.push_back(tokenizer.timestampBegin() + 3);
        EXPECT_EQ(tokenizer.text(tokens), text) << "timestamps add no text";
    }
}

} // namespace
} // namespace nembit
