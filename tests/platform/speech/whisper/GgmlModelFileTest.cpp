/*
 * Feeds generated model files, whole or deliberately damaged, to the file reader and the model
 * built on it, and checks what is read or the sentence of the refusal. Damage is done by
 * overwriting bytes at offsets the generator reports; the result goes through a temporary file,
 * and the error's text comes back as a string. Faults in the layout are tried on the reader alone,
 * while missing tensors, wrong shapes and an unfit audio context need the whole model. The last
 * test weighs memory needs from hyper-parameters, with no file at all.
 */
#include "platform/speech/whisper/GgmlModelFile.h"
#include "platform/speech/whisper/WhisperModel.h"
#include "platform/speech/whisper/WhisperThreadPool.h"
#include "support/TempDir.h"
#include "support/WhisperModelWriter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace nembit {
namespace {

using test::TinyWhisperFile;
using test::tinyWhisperModel;
using ::testing::HasSubstr;

// The argument's type decides how many bytes are overwritten, which is why calls spell out int32_t
// or uint32_t. The range from at to its end must lie within the string.
template <typename T>
void poke(std::string& bytes, size_t at, T value) {
    // The offset need not be aligned for T, so the bytes are copied rather than stored through a
    // cast pointer.
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

// Returns the error's sentence, or "accepted" when loading succeeds. Only WhisperModelError is
// caught, so a damaged file that raises some other exception fails the test instead of passing as
// a refusal.
std::string refusal(const std::string& bytes, bool wholeModel = false) {
    test::TempDir dir;
    auto path = dir / "ggml-damaged.bin";
    test::writeFile(path, bytes);
    try {
        if (wholeModel) {
            // The pool is declared before the model that is handed it, and so is destroyed after
            // it.
            WhisperThreadPool pool(1);
            WhisperModel model(path, pool);
        } else {
            GgmlModelFile file(path);
        }
    } catch (const WhisperModelError& e) {
        return e.what();
    }
    return "accepted";
}

TEST(GgmlModelFileTest, ReadsTheHeaderFiltersVocabularyAndTensorsOfAGeneratedModel) {
    test::TempDir dir;
    test::TinyWhisperSpec spec;
    spec.matrices = GgmlType::Q5_0;
    test::writeFile(dir / "tiny.bin", tinyWhisperModel(spec).bytes);
    GgmlModelFile file(dir / "tiny.bin");
    EXPECT_EQ(file.hyperParameters().nVocab, 51864);
    EXPECT_EQ(file.hyperParameters().nTextCtx, 32);
    EXPECT_EQ(file.melBins(), 80);
    EXPECT_EQ(file.vocabulary().size(), 50257u);
    EXPECT_EQ(file.vocabulary()[300], " w300");
    // The filters lie band after band with 201 values each, so this is value 4 of band 1.
    EXPECT_FLOAT_EQ(file.melFilters()[201 * 1 + 4], 0.03f);
    const GgmlTensor& embedding = file.tensor("decoder.token_embedding.weight", {32, 51864});
    EXPECT_EQ(embedding.type, GgmlType::Q5_0);
    // Q5_0 packs 32 values into a block of 22 bytes. A row here is 32 wide, one block, so 51,864
    // rows take 1,141,008 bytes.
    EXPECT_EQ(embedding.bytes, size_t(51864) * 22);
    // The matrix type of the spec leaves the convolution weights alone: they stay F16 beside Q5_0
    // matrices.
    EXPECT_EQ(file.tensor("encoder.conv1.weight", {3, 80, 32}).type, GgmlType::F16);
    EXPECT_THAT(refusal(tinyWhisperModel(spec).bytes, true), "accepted");
}

TEST(GgmlModelFileTest, RefusesDamagedFilesWithASentence) {
    const TinyWhisperFile good = tinyWhisperModel({});
    // A tensor's header starts with its dimension count, then at +4 the name's length, at +8 the
    // type and at +12 the first extent, four bytes each. With two extents that is 20 bytes; the
    // 28-byte name encoder.positional_embedding and 4 x 32 x 1500 bytes of floats follow, which is
    // the length the last case copies to write the tensor twice.
    const size_t firstTensor = good.tensorsAt;
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
        const char* sentence;
    };
    const Case cases[] = {
        {"wrong magic", [](std::string& b) { b[0] ^= 1; }, "wrong magic number"},
        {"empty file", [](std::string& b) { b.clear(); }, "wrong magic number"},
        {"heads do not divide the width", [&](std::string& b) { poke(b, good.hparamsAt + 12, int32_t(3)); },
         "hyper-parameters are impossible"},
        {"negative layer count", [&](std::string& b) { poke(b, good.hparamsAt + 16, int32_t(-1)); },
         "hyper-parameters are impossible"},
        // Mended: dimensions past any Whisper model's, which would ask for gigabytes of caches.
        {"a text context of 65,536", [&](std::string& b) { poke(b, good.hparamsAt + 20, int32_t(65536)); },
         "hyper-parameters are impossible"},
        {"256 decoder layers", [&](std::string& b) { poke(b, good.hparamsAt + 32, int32_t(256)); },
         "hyper-parameters are impossible"},
        {"a width of 4096", [&](std::string& b) {
             // The audio and the text width are raised together, so the refusal cannot come from
             // the two disagreeing.
             poke(b, good.hparamsAt + 8, int32_t(4096));
             poke(b, good.hparamsAt + 24, int32_t(4096));
         },
         "hyper-parameters are impossible"},
        {"64 heads", [&](std::string& b) { poke(b, good.hparamsAt + 28, int32_t(64)); },
         "hyper-parameters are impossible"},
        {"filters for another band count", [&](std::string& b) { poke(b, good.filtersAt, int32_t(128)); },
         "mel filters do not match"},
        {"filter size beyond the file", [&](std::string& b) { poke(b, good.filtersAt + 4, int32_t(60000)); },
         "truncated in its mel filters"},
        {"more tokens than the vocabulary", [&](std::string& b) { poke(b, good.vocabularyAt, int32_t(1 << 30)); },
         "vocabulary is damaged"},
        {"token longer than the file", [&](std::string& b) { poke(b, good.vocabularyAt + 4, uint32_t(0xfffffff0)); },
         "vocabulary is damaged"},
        {"unknown tensor type", [&](std::string& b) { poke(b, firstTensor + 8, int32_t(3)); }, "unknown type 3"},
        {"five dimensions", [&](std::string& b) { poke(b, firstTensor, int32_t(5)); }, "tensor header is damaged"},
        {"negative extent", [&](std::string& b) { poke(b, firstTensor + 12, int32_t(-64)); }, "impossible size"},
        {"extent past the file", [&](std::string& b) { poke(b, firstTensor + 12, int32_t(1 << 20)); },
         "truncated in the tensor encoder.positional_embedding"},
        {"name longer than allowed", [&](std::string& b) { poke(b, firstTensor + 4, int32_t(100000)); },
         "tensor header is damaged"},
        {"tensor written twice", [&](std::string& b) { b += b.substr(firstTensor, 20 + 28 + 4 * 32 * 1500); },
         "appears twice"},
    };
    for (const Case& c : cases) {
        // Each case damages a fresh copy, so no damage carries over to the next.
        std::string bytes = good.bytes;
        c.damage(bytes);
        std::string sentence = refusal(bytes);
        EXPECT_THAT(sentence, HasSubstr("The speech model ggml-damaged.bin cannot be used")) << c.what;
        EXPECT_THAT(sentence, HasSubstr(c.sentence)) << c.what;
    }
}

TEST(GgmlModelFileTest, RefusesAFileCutAnywhere) {
    const std::string bytes = tinyWhisperModel({}).bytes;
    // The magic number and eleven hyper-parameters take 48 bytes, so 47 is one byte short of their
    // end and 50 falls in the filters' own header. The 80 x 201 floats then run to byte 64,376,
    // which puts 1000 inside the filters and 64,400 and 70,000 inside the vocabulary. The later
    // cuts go up to losing only the last byte.
    for (size_t cut : {size_t(3), size_t(20), size_t(47), size_t(50), size_t(1000), size_t(64400), size_t(70000),
                       bytes.size() / 3, bytes.size() / 2, bytes.size() - 30, bytes.size() - 1}) {
        EXPECT_THAT(refusal(bytes.substr(0, cut)), HasSubstr("cannot be used")) << "cut at " << cut;
    }
}

TEST(GgmlModelFileTest, RefusesAModelThatLacksATensorOrHasOneOfTheWrongShape) {
    test::TinyWhisperSpec lacking;
    // The file is well formed without this tensor; that it is needed follows from the model's
    // structure, so the whole model is loaded.
    lacking.leaveOut = "decoder.blocks.0.cross_attn.value.bias";
    EXPECT_THAT(refusal(tinyWhisperModel(lacking).bytes, true),
                HasSubstr("the tensor decoder.blocks.0.cross_attn.value.bias is missing"));

    const TinyWhisperFile good = tinyWhisperModel({});
    std::string bytes = good.bytes;
    poke(bytes, good.hparamsAt + 4, int32_t(1499)); // the audio context no longer fits 30 seconds
    EXPECT_THAT(refusal(bytes, true), HasSubstr("audio context is not 30 seconds"));

    bytes = good.bytes;
    // The header now says 16 while the stored tensor was written for 32. Since 16 passes as a
    // hyper-parameter, the shape check is what has to catch it.
    poke(bytes, good.hparamsAt + 20, int32_t(16)); // text context disagrees with the positional embedding
    EXPECT_THAT(refusal(bytes, true), HasSubstr("the tensor decoder.positional_embedding has the wrong shape"));
}

// Mended: the memory a model will ask for is weighed against the machine before any is allocated.
TEST(GgmlModelFileTest, AModelThatWouldNeedMoreMemoryThanTheMachineHasIsRefused) {
    WhisperHyperParameters largest;
    largest.nVocab = 51866;
    largest.nAudioCtx = 1500;
    largest.nTextCtx = 448;
    largest.nAudioState = largest.nTextState = 1280;
    largest.nAudioHead = largest.nTextHead = 20;
    largest.nAudioLayer = largest.nTextLayer = 32;
    largest.nMels = 128;
    // The bounds below frame the estimate: at least 638,320,640 bytes for the caches and under 2
    // GiB in all. So 8 GiB must be enough and 256 MiB cannot be.
    const std::uint64_t needed = WhisperModel::workingBytes(largest);
    // The decoder caches alone: two of (448 + 1500) x 1280 floats per layer.
    EXPECT_GT(needed, std::uint64_t(2) * 32 * (448 + 1500) * 1280 * 4);
    EXPECT_LT(needed, std::uint64_t(2) << 30);
    EXPECT_NO_THROW(WhisperModel::checkFits(largest, std::uint64_t(8) << 30, "ggml-large.bin"));
    try {
        WhisperModel::checkFits(largest, std::uint64_t(256) << 20, "ggml-large.bin");
        ADD_FAILURE() << "accepted";
    } catch (const WhisperModelError& e) {
        EXPECT_THAT(e.what(), HasSubstr("The speech model ggml-large.bin cannot be used: it would need "));
        EXPECT_THAT(e.what(), HasSubstr(" of memory and this computer has 256 MB."));
    }
}

} // namespace
} // namespace nembit
