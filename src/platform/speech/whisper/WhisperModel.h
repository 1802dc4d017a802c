#pragma once

#include "platform/speech/whisper/GgmlModelFile.h"
#include "platform/speech/whisper/WhisperKernels.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace nembit {

class WhisperThreadPool;

// What the decoder keeps between calls: self-attention keys and values of the tokens so far, as f16,
// and the cross-attention keys and values of the current window's audio, which every decoded token
// reads whole: f16 too, or q8_0 rows for a model whose weights are quantized. Values are stored
// transposed ([state][positions]) so that attention reads them as rows.
struct WhisperDecoderState {
    std::vector<std::vector<uint16_t>> selfKeys, selfValuesT;
    std::vector<std::vector<uint8_t>> crossKeys, crossValuesT;
    int audioFrames = 0;
};

// The encoder and decoder of one model file, in float32 over the file's weights.
class WhisperModel {
public:
    // Refuses (WhisperModelError) a file whose tensors do not make a whisper model.
    WhisperModel(const std::filesystem::path& path, WhisperThreadPool& pool,
                 const WhisperKernels& kernels = WhisperKernels::best());
    ~WhisperModel();

    // The memory transcribing with a model of these dimensions asks for beyond the
    // mapped file: the decoder's caches, the encoder's and decoder's scratch and the
    // weights it keeps as floats.
    static std::uint64_t workingBytes(const WhisperHyperParameters& h);
    // Refuses (WhisperModelError, naming `fileName`) a model that would ask for more
    // than the machine's `machineBytes` of memory.
    static void checkFits(const WhisperHyperParameters& h, std::uint64_t machineBytes, const std::string& fileName);

    const GgmlModelFile& file() const { return *file_; }
    const WhisperHyperParameters& hyperParameters() const { return file_->hyperParameters(); }
    const WhisperKernels& kernels() const { return kernels_; }
    WhisperThreadPool& pool() const { return pool_; }

    // melWindow: [nMels][3000]. Gives [1500][nState]; convOut, when asked, the convolutions' output.
    // Throws MainLoopStopped once `stop` is requested, looking at it before each layer.
    std::vector<float> encode(const std::vector<float>& melWindow, std::vector<float>* convOut = nullptr,
                              const std::stop_token& stop = {}) const;

    WhisperDecoderState newState() const;
    // Computes the cross-attention keys and values of one window's encoder output, once.
    void setAudio(WhisperDecoderState& state, const std::vector<float>& encoderOut) const;
    // Feeds tokens at positions nPast.. and gives the logits after each of the last `rows` of them.
    std::vector<float> decode(WhisperDecoderState& state, const std::vector<int>& tokens, int nPast,
                              int rows = 1) const;

private:
    struct Linear {
        WeightMatrix w;
        std::vector<float> b;
    };
    struct Norm {
        std::vector<float> w, b;
    };
    struct Attention {
        Linear query, key, value, out;
        Norm norm;
    };
    struct Layer {
        Attention self, cross;
        Norm mlpNorm;
        Linear mlp0, mlp2;
    };

    Linear linear(const std::string& name, int64_t in, int64_t out, bool bias = true) const;
    Norm norm(const std::string& name) const;
    Attention attention(const std::string& name) const;
    static const float* bias(const Linear& l);
    void apply(const Linear& l, const float* x, int64_t n, float* y,
               Activations activations = Activations::Float) const;
    void layerNorm(const Norm& norm, const float* x, int64_t n, float* y) const;
    void add(float* x, const float* y, size_t count) const; // x += y
    void gelu(float* x, size_t count) const;
    // x += mlp(norm(x)) over n rows; h and hidden are scratch.
    void feedForward(const Layer& layer, float* x, int64_t n, float* h, float* hidden,
                     Activations activations = Activations::Float) const;
    // out = softmax(q k^T / sqrt(d) [causal from nPast]) v, per head: keys are [nkv][d] rows per head,
    // the head's at keyHead bytes from the one before; valuesT [d][nkv] rows per head, the same way; f32
    // or f16. eachRow: each q row alone (matmulEachRow). prepare(head), when given, runs before that
    // head's products read its keys or values or write its columns of out.
    void attend(const float* q, int64_t nq, const WeightMatrix& keys, size_t keyHead, const WeightMatrix& valuesT,
                size_t valueHead, int causalPast, int heads, bool eachRow, float* out,
                const std::function<void(int head)>& prepare = {}) const;
    // One head's keys and values of positions [first, first + n) into the self-attention caches: keys
    // kept head by head ([heads][positions][d]), so that a head's keys are read in one run; values
    // transposed ([state][positions]), column `first + i` from row i.
    void toCaches(const float* keys, const float* values, int64_t n, int head, int64_t positions,
                  std::vector<uint16_t>& keyCache, std::vector<uint16_t>& valueCacheT, int64_t first) const;
    // The cross-attention caches of one layer as matrices: keys [audio][d] per head, `keyHead` bytes
    // apart; values [d][positions] per head, `valueHead` bytes apart.
    WeightMatrix crossKeys(const WhisperDecoderState& st, size_t layer) const;
    WeightMatrix crossValues(const WhisperDecoderState& st, size_t layer) const;
    size_t crossKeyHead() const;
    size_t crossValueHead() const;

    std::unique_ptr<GgmlModelFile> file_;
    WhisperThreadPool& pool_;
    const WhisperKernels& kernels_;
    int state_ = 0, heads_ = 0, textHeads_ = 0;
    WeightMatrix conv1_, conv2_;
    std::vector<float> conv1Bias_, conv2Bias_, audioPositions_, textPositions_;
    std::vector<Layer> encoderLayers_, decoderLayers_;
    Norm encoderNorm_, decoderNorm_;
    WeightMatrix tokenEmbedding_;
    // The cross-attention caches' type, and the positions of a value row (the audio's, padded with
    // zeros to whole pairs of blocks for q8_0, which the products take two at a time).
    GgmlType crossType_ = GgmlType::F16;
    int64_t crossPositions_ = 0;
};

} // namespace nembit
