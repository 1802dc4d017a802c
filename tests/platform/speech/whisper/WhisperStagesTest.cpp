/*
 * Checks speech recognition against the reference one stage at a time: log-mel, convolutions and
 * encoder, then decoder. Each later stage is fed the reference's stored output of the stage before
 * it, not our own, so an error in one stage does not spread to the next and the failing test names
 * the culprit. Loaded models are shared between tests, while what a decoder remembers lives in a
 * state that the test creates for itself.
 */
#include "WhisperReference.h"

#include "platform/speech/whisper/WhisperLogMel.h"
#include "platform/speech/whisper/WhisperModel.h"
#include "platform/speech/whisper/WhisperThreadPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

namespace nembit {
namespace {

using test::compare;
using test::WhisperReference;

WhisperThreadPool& pool() {
    static WhisperThreadPool p(4);
    return p;
}

// Loads a model at its first use and keeps it for later tests. If loading throws, the slot stays
// null and the next call tries again. The reference stays valid as more models are added, since
// the map owns them by pointer.
const WhisperModel& loaded(const std::string& name) {
    static std::map<std::string, std::unique_ptr<WhisperModel>> models;
    auto& slot = models[name];
    if (!slot)
        slot = std::make_unique<WhisperModel>(WhisperReference::modelPath(name), pool());
    return *slot;
}

// A model's own vector comes first, and the one shared between models serves when it has none.
std::string melFile(const std::string& name, const std::string& which) {
    const auto& vectors = WhisperReference::model(name)["vectors"];
    if (vectors.contains(which))
        return vectors[which]["file"];
    return WhisperReference::manifest()["shared_vectors"][which]["file"];
}

// Rows of logits whose reference winner is clear must pick the same token; the others one of the near ties.
void expectArgmax(const std::vector<float>& logits, size_t vocab, const nlohmann::json& rows, double strictGap,
                  const std::string& stage) {
    for (size_t r = 0; r < rows.size(); ++r) {
        // Rows lie one after another, so with a vocabulary of 100, row 2 covers values 200 to 299.
        // The logits must hold at least rows.size() * vocab values.
        auto begin = logits.begin() + long(r * vocab);
        int ours = int(std::max_element(begin, begin + long(vocab)) - begin);
        const auto& ref = rows[r];
        // A gap exactly at the limit still counts as a near tie. Below it, differences within
        // tolerance could swap the two best tokens, so a strict comparison would fail for no real
        // error.
        if (ref["top2_gap"].get<double>() > strictGap) {
            EXPECT_EQ(ours, ref["argmax"].get<int>()) << stage << " row " << r << ": argmax differs";
        } else {
            auto ties = ref["near_ties"].get<std::vector<int>>();
            EXPECT_TRUE(std::count(ties.begin(), ties.end(), ours) || ours == ref["argmax"].get<int>())
                << stage << " row " << r << ": argmax " << ours << " is not among the near ties";
        }
    }
}

class WhisperStagesTest : public ::testing::TestWithParam<std::string> {
protected:
    // A skip in SetUp keeps the test body from running, so no model is loaded when the reference
    // folder is absent.
    void SetUp() override { SKIP_WITHOUT_WHISPER_REFERENCE(); }
    const std::string& name() const { return GetParam(); }
    const nlohmann::json& tol() const { return WhisperReference::tolerances(name()); }
    const nlohmann::json& vec(const char* key) const { return WhisperReference::model(name())["vectors"][key]; }

    // Checks the numbers first and the chosen tokens second: logits can lie within tolerance and
    // still pick another token. The stage name goes into each message.
    void expectLogits(const std::vector<float>& ours, const nlohmann::json& v, const std::string& stage) {
        auto ref = WhisperReference::floats(v["file"]);
        auto d = compare(ours, ref);
        EXPECT_LE(d.maxAbs, tol()["logits_max_abs"].get<double>()) << stage << " differs first: " << d.describe();
        EXPECT_LE(d.relL2, tol()["logits_rel_l2"].get<double>()) << stage << " differs first: " << d.describe();
        size_t vocab = size_t(WhisperReference::model(name())["hparams"]["n_vocab"].get<int>());
        expectArgmax(ours, vocab, v["rows"], tol()["argmax_strict_gap"].get<double>(), stage);
    }
    void expectEncoder(const std::vector<float>& ours, const nlohmann::json& v, const std::string& stage) {
        auto d = compare(ours, WhisperReference::floats(v["file"]));
        EXPECT_LE(d.relL2, tol()["encoder_out_rel_l2"].get<double>()) << stage << " differs first: " << d.describe();
        EXPECT_LE(d.maxAbs, tol()["encoder_out_max_abs"].get<double>()) << stage << " differs first: " << d.describe();
    }
};

TEST_P(WhisperStagesTest, LogMelOfBothRecordingsMatchesTheReference) {
    const WhisperModel& model = loaded(name());
    const double limit = WhisperReference::manifest()["tolerances"]["mel"]["max_abs"];
    // Both elements are plain C strings, which is why the comparison below wraps one side in
    // std::string: it must compare text, not pointers.
    for (auto [wav, which] : {std::pair{"audio/speech.wav", "mel_speech"}, {"audio/long.wav", "mel_long_full"}}) {
        WhisperLogMel mel(WhisperReference::wav(wav), model.file().melFilters(), model.file().melBins(), pool());
        auto ref = WhisperReference::floats(melFile(name(), which));
        // The reference for the short recording is a single window, the one for the long recording
        // its whole mel.
        auto ours = which == std::string("mel_speech") ? mel.window(0) : mel.data();
        auto d = compare(ours, ref);
        EXPECT_LE(d.maxAbs, limit) << "log-mel of " << wav << " differs first: " << d.describe();
    }
}

TEST_P(WhisperStagesTest, ConvolutionsAndEncoderMatchTheReference) {
    const WhisperModel& model = loaded(name());
    std::vector<float> conv;
    // The second argument receives the output of the convolutions, so one run serves both checks.
    auto enc = model.encode(WhisperReference::floats(melFile(name(), "mel_speech")), &conv);
    auto d = compare(conv, WhisperReference::floats(vec("conv_out")["file"]));
    // Stops here on failure, because the encoder works on what the convolutions give and would
    // only repeat the error.
    ASSERT_LE(d.relL2, tol()["conv_out_rel_l2"].get<double>()) << "convolutions differ first: " << d.describe();
    expectEncoder(enc, vec("encoder_out"), "encoder");

    // The second window of the long recording, taken from its one globally normalised mel.
    const int offset = vec("long_w2_encoder_out")["mel_offset_frames"];
    const int bins = model.file().melBins();
    auto full = WhisperReference::floats(melFile(name(), "mel_long_full"));
    // The frame count is not stored but follows from the length: 480000 values in 80 bins make
    // 6000 frames.
    const int frames = int(full.size()) / bins;
    // Frames past the end of the recording keep the zero they are filled with here.
    std::vector<float> window(size_t(bins) * 3000, 0.0f);
    // All frames of one bin lie together, so the row length changes from frames to 3000. With 6000
    // frames and an offset of 100, bin 1 frame 0 moves from index 6100 to index 3000.
    for (int m = 0; m < bins; ++m)
        for (int t = 0; t < 3000 && offset + t < frames; ++t)
            window[size_t(m * 3000 + t)] = full[size_t(m * frames + offset + t)];
    expectEncoder(model.encode(window), vec("long_w2_encoder_out"), "encoder of the second window");
}

TEST_P(WhisperStagesTest, DecoderLogitsMatchTheReferenceThroughTheCache) {
    const WhisperModel& model = loaded(name());
    auto state = model.newState();
    model.setAudio(state, WhisperReference::floats(vec("encoder_out")["file"]));

    // Both prompts decode from position 0 on the same state, so the second must not be affected by
    // what the first left in the cache.
    for (const char* key : {"logits_prompt_ts", "logits_prompt_nots"}) {
        auto prompt = vec(key)["prompt_tokens"].get<std::vector<int>>();
        expectLogits(model.decode(state, prompt, 0), vec(key), std::string("decoder logits for ") + key);
    }

    const auto& forced = vec("logits_forced");
    auto prompt = forced["prompt_tokens"].get<std::vector<int>>();
    // The logits are dropped; this call is made to put the prompt in the cache before the forced
    // tokens.
    model.decode(state, prompt, 0);
    std::vector<float> rows;
    // Position of the next token in the cache: after a prompt of 3 tokens the forced ones go in at
    // 3, 4, 5 and on. A wrong start would overwrite the prompt or leave a gap.
    int past = int(prompt.size());
    for (int token : forced["forced_tokens"].get<std::vector<int>>()) {
        auto logits = model.decode(state, {token}, past++);
        rows.insert(rows.end(), logits.begin(), logits.end());
    }
    expectLogits(rows, forced, "decoder logits of tokens fed through the cache");

    // All seven at once must agree with one at a time.
    auto together = forced["forced_tokens"].get<std::vector<int>>();
    together.insert(together.begin(), prompt.begin(), prompt.end());
    // The last argument asks for the rows of the final seven tokens, leaving out the prompt's. It
    // must equal the number of forced tokens, as compare answers infinity for unequal lengths.
    auto batch = model.decode(state, together, 0, 7);
    // Both sides are our own output, so the limit is a fixed one and not the model's tolerance
    // against the reference.
    EXPECT_LE(compare(batch, rows).maxAbs, 1e-3) << "a batch of tokens decodes differently from one at a time";

    // A fresh state, so nothing cached for the first window's audio can reach the second.
    auto second = model.newState();
    model.setAudio(second, WhisperReference::floats(vec("long_w2_encoder_out")["file"]));
    expectLogits(model.decode(second, vec("long_w2_logits")["prompt_tokens"].get<std::vector<int>>(), 0),
                 vec("long_w2_logits"), "decoder logits of the second window");
}

INSTANTIATE_TEST_SUITE_P(ReferenceModels, WhisperStagesTest, ::testing::ValuesIn(WhisperReference::modelNames()),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // "synthetic-en-f16" becomes "synthetic_en_f16".
                             std::string n = info.param;
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

} // namespace
} // namespace nembit
