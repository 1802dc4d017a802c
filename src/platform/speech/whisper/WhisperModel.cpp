/*
 * Loads a speech model from a ggml file and runs its two halves: mel frames to encoded audio, then
 * tokens to logits. The constructor checks the file and keeps the large weight matrices as views
 * into it, while biases, norms and position tables become float vectors, so the file object has to
 * live as long as the model. A transcription calls encode on a window, newState for the caches,
 * setAudio to fill the cross-attention part, then decode with growing positions. What changes
 * between calls sits in the caller's WhisperDecoderState; scratch buffers are local to a call.
 * Encoder and decoder layers share attend and feedForward, which spread their work over the thread
 * pool.
 */
#include "platform/speech/whisper/WhisperModel.h"

#include "base/QuitStop.h"
#include "platform/speech/whisper/WhisperLogMel.h"
#include "platform/speech/whisper/WhisperThreadPool.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <unistd.h>

namespace nembit {

namespace {

// Source rows lie rowBytes() apart in the tensor's own type, while the output is packed at ne[0]
// floats per row. A bias of shape {1, s} is therefore s rows of one value and comes out as s
// consecutive floats.
std::vector<float> floats(const WhisperKernels& k, const GgmlTensor& t) {
    std::vector<float> out(size_t(t.rows() * t.ne[0]));
    for (int64_t r = 0; r < t.rows(); ++r)
        dequantizeRow(k, t.type, t.data + size_t(r) * t.rowBytes(), out.data() + r * t.ne[0], t.ne[0]);
    return out;
}

// `rows` rows of `cols` halves of a decoder cache whose rows are `stride` halves apart.
WeightMatrix cache(const std::vector<uint16_t>& halves, int64_t rows, int64_t cols, int64_t stride) {
    // WeightMatrix strides are in bytes, hence the factor 2 for 16-bit halves. The result points
    // into `halves` and owns nothing.
    return {GgmlType::F16, reinterpret_cast<const uint8_t*>(halves.data()), rows, cols, size_t(stride) * 2};
}

// When the system cannot tell its page count or page size, the largest value is returned, so
// checkFits lets the model through instead of refusing it on a guess.
std::uint64_t machineMemoryBytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0)
        return std::numeric_limits<std::uint64_t>::max();
    return std::uint64_t(pages) * std::uint64_t(pageSize);
}

} // namespace

// Counts floats and turns them into bytes at the end. Dimensions are clamped at zero first,
// because a negative int converted to an unsigned 64-bit value would become enormous. The caches
// are counted at four bytes a value although they are stored in smaller types, so that term is on
// the high side.
std::uint64_t WhisperModel::workingBytes(const WhisperHyperParameters& h) {
    const std::uint64_t s = std::uint64_t(std::max(0, h.nAudioState)), audio = std::uint64_t(std::max(0, h.nAudioCtx)),
                        text = std::uint64_t(std::max(0, h.nTextCtx)), mels = std::uint64_t(std::max(0, h.nMels)),
                        vocab = std::uint64_t(std::max(0, h.nVocab)),
                        frames = std::uint64_t(WhisperLogMel::kWindowFrames);
    const std::uint64_t layers = std::uint64_t(std::max(0, h.nAudioLayer) + std::max(0, h.nTextLayer));
    // Keys and values make the factor 2. With 6 text layers, a state of 512, 448 text and 1500
    // audio positions this is 2 * 6 * 1948 * 512 = 11,968,512 floats, about 48 million bytes.
    const std::uint64_t caches = 2 * std::uint64_t(std::max(0, h.nTextLayer)) * (text + audio) * s;
    // The first term holds the mel window plus the copy in `columns` that is three times its size;
    // the second is the output of the first convolution. A change to the buffers in encode has to
    // be carried over here.
    const std::uint64_t encoder = frames * mels * 4 + frames * s + audio * s * 15 + audio * audio;
    // Room for logits after a full text context, then nine state-wide rows per token: x, h, q, v
    // and a in decode make five, and `hidden` is four wide.
    const std::uint64_t decoder = text * vocab + text * s * 9 + text * std::max(text, audio);
    // Position tables, then the bias and norm vectors. An encoder layer keeps 12 * s floats and a
    // decoder layer 17 * s, so 16 covers the average of 14.5 when there are as many of one as of
    // the other.
    const std::uint64_t weights = (audio + text) * s + layers * 16 * s;
    return (caches + encoder + decoder + weights) * sizeof(float);
}

void WhisperModel::checkFits(const WhisperHyperParameters& h, std::uint64_t machineBytes,
                             const std::string& fileName) {
    const std::uint64_t needed = workingBytes(h);
    if (needed <= machineBytes)
        return;
    // Rounds up to whole units of 2^20 bytes, so one byte more than 1 MB reads as 2 MB.
    auto megabytes = [](std::uint64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB"; };
    throw WhisperModelError("The speech model " + fileName + " cannot be used: it would need " + megabytes(needed) +
                            " of memory and this computer has " + megabytes(machineBytes) + ".");
}

// The order matters: file_ is opened first since the rest reads from it, the dimensions are
// checked before the weights are converted, and the cache type is chosen last because it depends
// on the loaded decoder layers.
WhisperModel::WhisperModel(const std::filesystem::path& path, WhisperThreadPool& pool, const WhisperKernels& kernels)
    : file_(std::make_unique<GgmlModelFile>(path)), pool_(pool), kernels_(kernels) {
    const auto& h = file_->hyperParameters();
    auto refuse = [&](const std::string& what) {
        throw WhisperModelError("The speech model " + path.filename().string() + " cannot be used: " + what + ".");
    };
    // The second convolution moves two frames per output position, so 3000 mel frames give 1500
    // positions. At a hop of 160 samples and 16000 samples a second, a frame is 10 ms and the
    // window 30 seconds.
    if (h.nAudioCtx * 2 != WhisperLogMel::kWindowFrames)
        refuse("its audio context is not 30 seconds");
    // Before anything is allocated for it.
    checkFits(h, machineMemoryBytes(), path.filename().string());
    if (file_->fftBins() != WhisperLogMel::kFft / 2 + 1)
        refuse("its mel filters are not made for a 400-point transform");
    // Has to be set before the layers are loaded: norm() and attention() take the expected tensor
    // shapes from state_.
    state_ = h.nAudioState;
    heads_ = h.nAudioHead;
    textHeads_ = h.nTextHead;
    const int64_t s = state_;

    // Turns a convolution of width 3 into a plain matrix product. Each output channel's kernel
    // becomes one row of 3 * in weights, with the three time steps of an input channel side by
    // side; encode lays out its `columns` in the same order. With 80 mel bins a row of the first
    // convolution has 240 weights.
    auto conv = [&](const std::string& name, int64_t in, WeightMatrix& w, std::vector<float>& bias) {
        const GgmlTensor& t = file_->tensor(name + ".weight", {3, in, s});
        // The row of 3 * in values runs across what the tensor stores as `in` rows of three. That
        // works for types that store values one by one, not for those that pack them in blocks.
        if (t.type != GgmlType::F16 && t.type != GgmlType::F32)
            refuse("the convolution " + name + " is stored in a type it cannot have");
        w = {t.type, t.data, s, 3 * in, GgmlModelFile::typeRowBytes(t.type, 3 * in)};
        bias = floats(kernels_, file_->tensor(name + ".bias", {1, s}));
    };
    conv("encoder.conv1", h.nMels, conv1_, conv1Bias_);
    conv("encoder.conv2", s, conv2_, conv2Bias_);
    audioPositions_ = floats(kernels_, file_->tensor("encoder.positional_embedding", {s, h.nAudioCtx}));
    textPositions_ = floats(kernels_, file_->tensor("decoder.positional_embedding", {s, h.nTextCtx}));
    // Used twice by decode: a row is looked up as a token's embedding, and the whole matrix then
    // turns the final states into logits.
    tokenEmbedding_ = WeightMatrix::of(file_->tensor("decoder.token_embedding.weight", {s, h.nVocab}));

    for (int l = 0; l < h.nAudioLayer; ++l) {
        std::string p = "encoder.blocks." + std::to_string(l) + ".";
        Layer layer;
        // Encoder layers leave `cross` empty; the decoder loop below fills it.
        layer.self = attention(p + "attn");
        layer.mlpNorm = norm(p + "mlp_ln");
        layer.mlp0 = linear(p + "mlp.0", s, 4 * s);
        layer.mlp2 = linear(p + "mlp.2", 4 * s, s);
        encoderLayers_.push_back(std::move(layer));
    }
    for (int l = 0; l < h.nTextLayer; ++l) {
        std::string p = "decoder.blocks." + std::to_string(l) + ".";
        Layer layer;
        layer.self = attention(p + "attn");
        layer.cross = attention(p + "cross_attn");
        layer.mlpNorm = norm(p + "mlp_ln");
        layer.mlp0 = linear(p + "mlp.0", s, 4 * s);
        layer.mlp2 = linear(p + "mlp.2", 4 * s, s);
        decoderLayers_.push_back(std::move(layer));
    }
    encoderNorm_ = norm("encoder.ln_post");
    decoderNorm_ = norm("decoder.ln");
    // A quantized model's decoder already meets 8-bit activations; its cross-attention caches,
    // read whole by every token, take 8 bits too, which halves what a token reads besides weights.
    const int64_t d = textHeads_ > 0 ? s / textHeads_ : 0;
    // The first decoder layer's cross-attention query stands for the whole decoder. The check for
    // an empty list comes first because element 0 is read right after it.
    const bool quantized = !decoderLayers_.empty() && (decoderLayers_[0].cross.query.w.type == GgmlType::Q5_0 ||
                                                       decoderLayers_[0].cross.query.w.type == GgmlType::Q8_0);
    // q8_0 packs 32 values to a block, so a head's key row must divide evenly: a head width of 64
    // qualifies, one of 48 falls back to f16. Value rows are padded instead: 1500 positions become
    // (1500 + 63) / 64 * 64 = 1536.
    crossType_ = quantized && d % 32 == 0 ? GgmlType::Q8_0 : GgmlType::F16;
    crossPositions_ = crossType_ == GgmlType::Q8_0 ? (h.nAudioCtx + 63) / 64 * 64 : h.nAudioCtx;
}

WhisperModel::~WhisperModel() = default;

// The weight keeps the file's type, while the bias is converted to floats. Without a bias `b`
// stays empty, which bias() turns into the null pointer that the products take for "none".
WhisperModel::Linear WhisperModel::linear(const std::string& name, int64_t in, int64_t out, bool bias) const {
    Linear l;
    l.w = WeightMatrix::of(file_->tensor(name + ".weight", {in, out}));
    if (bias)
        l.b = floats(kernels_, file_->tensor(name + ".bias", {out}));
    return l;
}

WhisperModel::Norm WhisperModel::norm(const std::string& name) const {
    return {floats(kernels_, file_->tensor(name + ".weight", {state_})),
            floats(kernels_, file_->tensor(name + ".bias", {state_}))};
}

WhisperModel::Attention WhisperModel::attention(const std::string& name) const {
    // The key projection is the one loaded without a bias, so its bias tensor is not asked for.
    return {linear(name + ".query", state_, state_), linear(name + ".key", state_, state_, false),
            linear(name + ".value", state_, state_), linear(name + ".out", state_, state_), norm(name + "_ln")};
}

const float* WhisperModel::bias(const Linear& l) { return l.b.empty() ? nullptr : l.b.data(); }

// Input and output rows are packed: x holds n rows of w.cols floats and y must have room for n
// rows of w.rows.
void WhisperModel::apply(const Linear& l, const float* x, int64_t n, float* y, Activations activations) const {
    matmul(pool_, kernels_, x, l.w.cols, n, l.w, bias(l), y, l.w.rows, activations);
}

void WhisperModel::layerNorm(const Norm& norm, const float* x, int64_t n, float* y) const {
    const int64_t s = state_;
    // Tasks take 64 rows each and write separate rows of y, so they need no locking.
    pool_.parallelFor((n + 63) / 64, [&](int64_t task, int) {
        for (int64_t i = task * 64; i < std::min(n, task * 64 + 64); ++i) {
            const float* row = x + i * s;
            double mean = 0, var = 0;
            for (int64_t c = 0; c < s; ++c)
                mean += row[c];
            mean /= double(s);
            for (int64_t c = 0; c < s; ++c)
                var += (row[c] - mean) * (row[c] - mean);
            // The 1e-5 inside the root keeps a row of equal values from dividing by zero; such a
            // row comes out as the norm's bias alone.
            float inv = float(1.0 / std::sqrt(var / double(s) + 1e-5));
            for (int64_t c = 0; c < s; ++c)
                y[i * s + c] = float(row[c] - mean) * inv * norm.w[size_t(c)] + norm.b[size_t(c)];
        }
    });
}

void WhisperModel::add(float* x, const float* y, size_t count) const {
    constexpr size_t kChunk = 1 << 14;
    // Rounds up so that a last partial chunk gets its task: 1500 * 512 = 768,000 floats make 47
    // tasks, the last one shorter.
    pool_.parallelFor(int64_t((count + kChunk - 1) / kChunk), [&](int64_t task, int) {
        for (size_t i = size_t(task) * kChunk; i < std::min(count, size_t(task) * kChunk + kChunk); ++i)
            x[i] += y[i];
    });
}

void WhisperModel::gelu(float* x, size_t count) const {
    constexpr size_t kChunk = 1 << 14;
    pool_.parallelFor(int64_t((count + kChunk - 1) / kChunk), [&](int64_t task, int) {
        const size_t first = size_t(task) * kChunk;
        // geluRow works in place, and the last chunk passes just what is left of `count`.
        kernels_.geluRow(x + first, int64_t(std::min(count, first + kChunk) - first));
    });
}

// Takes one of three routes to the same result. One block of query rows with enough work is cut
// into key and value runs; larger work goes to the pool as head-by-block tasks; small work runs on
// the calling thread. `out` gets nq rows of state_ floats in which head h owns columns h * d up to
// (h + 1) * d, so heads never write the same element.
void WhisperModel::attend(const float* q, int64_t nq, const WeightMatrix& keys, size_t keyHead,
                          const WeightMatrix& valuesT, size_t valueHead, int causalPast, int heads, bool eachRow,
                          float* out, const std::function<void(int head)>& prepare) const {
    const int64_t s = state_, nkv = keys.rows, width = valuesT.cols; // width: nkv, or nkv padded to whole blocks
    const int64_t d = s / heads;
    const float scale = 1.0f / std::sqrt(float(d));
    // q8_0 caches meet 8-bit activations, a row at a time as every int8 product is.
    auto product = [&](const float* x, int64_t ldx, int64_t n, const WeightMatrix& w, float* y, int64_t ldy) {
        if (w.type == GgmlType::Q8_0)
            matmul(pool_, kernels_, x, ldx, n, w, nullptr, y, ldy, Activations::Int8);
        else if (eachRow)
            matmulEachRow(pool_, kernels_, x, ldx, n, w, nullptr, y, ldy);
        else
            matmul(pool_, kernels_, x, ldx, n, w, nullptr, y, ldy);
    };
    // A task is one head over a block of query rows, from its scores to its share of the output, so
    // that a decoded token's heads go side by side with one hand-off between them all; the products
    // inside run on the task's own thread.
    constexpr int64_t kQueryRows = 64;
    // 1500 encoder rows make 24 blocks, the last of 28 rows; a single decoded token makes one.
    const int64_t blocks = (nq + kQueryRows - 1) / kQueryRows;
    // Heads that store their own keys and values (a decoded token's self-attention) go side by side
    // even when small: their caches are mostly out of cache by then, and the reads wait on memory.
    const bool shared =
        double(heads) * double(nq) * double(nkv + width) * double(d) >= 2 * WhisperThreadPool::kTaskWork ||
        (prepare && pool_.available() > 1);
    // The softmax of a head's scores over its visible positions, the rest zero.
    auto softmax = [&](float* block, int64_t first, int64_t rows) {
        for (int64_t i = 0; i < rows; ++i) {
            float* row = block + i * width;
            // A negative causalPast means no mask. Otherwise a query row sees the past, the rows
            // before it and itself: with causalPast 5, three new rows and nkv 8, the rows see 6, 7
            // and 8 positions. `first` carries the block's offset, without which later blocks
            // would see too little.
            const int64_t visible = causalPast < 0 ? nkv : std::min<int64_t>(nkv, causalPast + first + i + 1);
            // expRow puts the scaled exponentials in place of the scores and gives their sum. The
            // 1 / sqrt(d) factor is applied here, not in the product.
            const float inverse = 1.0f / kernels_.expRow(row, visible, scale);
            for (int64_t j = 0; j < visible; ++j)
                row[j] *= inverse;
            // These entries must be written: the score buffers start uninitialised, and the value
            // product reads the full width, including padded positions.
            for (int64_t j = visible; j < width; ++j)
                row[j] = 0.0f;
        }
    };
    // A decoded token has a task per head only, too few to keep every thread busy when one of them
    // starts late: its heads' keys, then its values, are cut into runs of rows, and the last run of
    // a head's keys takes its softmax. Each score and output is the same product as in one task.
    const int threads = pool_.available();
    auto runRows = [&](int64_t rows, int64_t cols) {
        const double work = double(nq) * double(rows) * double(cols);
        // At most threads * 4 runs over all heads, but at least one per head; the inner max keeps
        // the clamp's upper bound from dropping below 1 when heads outnumber that.
        const int64_t runs = std::clamp<int64_t>(int64_t(std::ceil(work / WhisperThreadPool::kTaskWork)), 1,
                                                 std::max(1, threads * 4 / heads));
        // Rounds a run up to a multiple of four rows. 1500 rows in 4 runs give 375, rounded to
        // 376: three runs of 376 and one of 372. The result can exceed `rows`, which is why
        // callers compare with < and cut the last run with min.
        return ((rows + runs - 1) / runs + 3) / 4 * 4;
    };
    const int64_t keyRun = runRows(nkv, d), valueRun = runRows(d, width);
    const bool split = blocks == 1 && shared && threads > 1 && (keyRun < nkv || valueRun < d);
    // A head read by one task only is prepared by that task; read by several, it is prepared first.
    const bool taskPrepares = blocks == 1 && !split;
    // With several tasks reading one head, its caches must be complete before the first of them
    // starts, so preparing is a separate pass that ends before the products begin.
    if (prepare && !taskPrepares) {
        if (shared)
            pool_.parallelFor(heads, [&](int64_t h, int) { prepare(int(h)); });
        else
            for (int h = 0; h < heads; ++h)
                prepare(h);
    }
    if (split) {
        const int64_t keyRuns = (nkv + keyRun - 1) / keyRun, valueRuns = (d + valueRun - 1) / valueRun;
        // Scores are kept for all heads at once, not per thread, because a head's value runs may
        // be on other threads than the key runs that wrote its scores.
        const auto all = std::make_unique_for_overwrite<float[]>(size_t(heads) * size_t(nq * width));
        const auto left = std::make_unique<std::atomic<int64_t>[]>(size_t(heads));
        const auto weighed = std::make_unique<std::atomic<bool>[]>(size_t(heads)); // the head's softmax is done
        // Relaxed stores are enough: the counters are set before the tasks are handed out.
        for (int h = 0; h < heads; ++h)
            left[size_t(h)].store(keyRuns, std::memory_order_relaxed);
        std::atomic<bool> failed{false};
        // Keys and values are one job: every key run is claimed before any value run, and a value run
        // waits only for its own head's softmax, which a running key run finishes.
        const int64_t keyTasks = heads * keyRuns;
        pool_.parallelFor(keyTasks + heads * valueRuns, [&](int64_t task, int) {
            if (task < keyTasks) {
                // Tasks are numbered head by head. With 4 key runs of 376 rows, task 6 is head 1,
                // run 2, and scores positions 752 to 1127.
                const int64_t h = task / keyRuns, k0 = (task % keyRuns) * keyRun, k1 = std::min(nkv, k0 + keyRun);
                float* block = all.get() + size_t(h) * size_t(nq * width);
                const WeightMatrix run{keys.type, keys.data + size_t(h) * keyHead + size_t(k0) * keys.rowStride,
                                       k1 - k0, d, keys.rowStride};
                try {
                    // Runs of one head fill neighbouring columns of the same score rows: k0 shifts
                    // the start and `width` is the row stride.
                    product(q + h * d, s, nq, run, block + k0, width);
                } catch (...) {
                    // A failed key run never lowers its head's count, so `weighed` would stay
                    // false and the value runs would spin forever. The flag lets them leave.
                    failed.store(true);
                    throw;
                }
                // fetch_sub gives the count before the subtraction, so 1 marks the head's last key
                // run. Acquire and release make the scores written by the other runs visible to
                // the thread that now takes the softmax.
                if (left[size_t(h)].fetch_sub(1, std::memory_order_acq_rel) == 1) {
                    softmax(block, 0, nq);
                    weighed[size_t(h)].store(true, std::memory_order_release);
                }
                return;
            }
            task -= keyTasks;
            const int64_t h = task / valueRuns, r0 = (task % valueRuns) * valueRun, r1 = std::min(d, r0 + valueRun);
            // The acquire load pairs with the release store after the softmax, so once it reads
            // true the finished weights are visible too.
            WhisperThreadPool::spinUntil(
                [&] { return weighed[size_t(h)].load(std::memory_order_acquire) || failed.load(); });
            if (failed.load())
                return;
            const WeightMatrix run{valuesT.type,
                                   valuesT.data + size_t(h) * valueHead + size_t(r0) * valuesT.rowStride, r1 - r0,
                                   width, valuesT.rowStride};
            // A value row is one output column, so rows r0 to r1 of head h land in columns h * d +
            // r0 onward of each output row.
            product(all.get() + size_t(h) * size_t(nq * width), width, nq, run, out + h * d + r0, s);
        });
        return;
    }
    // Each thread's scores, written whole before they are read.
    const int64_t blockRows = std::min(kQueryRows, nq);
    const auto scores =
        std::make_unique_for_overwrite<float[]>(size_t(shared ? threads : 1) * size_t(blockRows * width));
    // `thread` picks the scratch block, so two tasks running at once do not share scores; the
    // serial loop below passes 0 and needs just one block. When a task prepares, there is one
    // block per head and h is the task number itself.
    auto task = [&](int64_t task, int thread) {
        const int64_t h = task / blocks, first = (task % blocks) * kQueryRows, rows = std::min(kQueryRows, nq - first);
        if (prepare && taskPrepares)
            prepare(int(h));
        const WeightMatrix headKeys{keys.type, keys.data + size_t(h) * keyHead, nkv, d, keys.rowStride};
        const WeightMatrix headValues{valuesT.type, valuesT.data + size_t(h) * valueHead, d, width, valuesT.rowStride};
        float* block = scores.get() + size_t(thread) * size_t(blockRows * width);
        product(q + first * s + h * d, s, rows, headKeys, block, width);
        softmax(block, first, rows);
        product(block, width, rows, headValues, out + first * s + h * d, s);
    };
    if (shared) {
        pool_.parallelFor(heads * blocks, task);
    } else {
        for (int64_t t = 0; t < heads * blocks; ++t)
            task(t, 0);
    }
}

void WhisperModel::toCaches(const float* keys, const float* values, int64_t n, int head, int64_t positions,
                            std::vector<uint16_t>& keyCache, std::vector<uint16_t>& valueCacheT, int64_t first) const {
    const int64_t s = state_, d = s / textHeads_;
    // With 448 positions, a head width of 64 and first = 5, head 2 starts writing at (2 * 448 + 5)
    // * 64 = 57,664. Writes stay inside the head's own stretch of both caches, which lets heads be
    // prepared side by side.
    for (int64_t i = 0; i < n; ++i)
        kernels_.toHalfRow(keys + i * s + head * d, keyCache.data() + (head * positions + first + i) * d, d);
    // Gathers one state column over the n new positions, since toHalfRow converts consecutive
    // floats and the cache wants those positions next to each other.
    std::vector<float> column(static_cast<size_t>(n));
    for (int64_t c = head * d; c < head * d + d; ++c) {
        for (int64_t i = 0; i < n; ++i)
            column[size_t(i)] = values[i * s + c];
        kernels_.toHalfRow(column.data(), valueCacheT.data() + c * positions + first, n);
    }
}

// `h` needs n * state_ floats and `hidden` four times that. `h` first carries the normalised input
// and is then overwritten by the output, which is added to x.
void WhisperModel::feedForward(const Layer& layer, float* x, int64_t n, float* h, float* hidden,
                               Activations activations) const {
    layerNorm(layer.mlpNorm, x, n, h);
    apply(layer.mlp0, h, n, hidden, activations);
    gelu(hidden, size_t(n * 4 * state_));
    apply(layer.mlp2, hidden, n, h, activations);
    add(x, h, size_t(n * state_));
}

std::vector<float> WhisperModel::encode(const std::vector<float>& mel, std::vector<float>* convOut,
                                       const std::stop_token& stop) const {
    const auto& hp = file_->hyperParameters();
    const int64_t s = state_, mels = hp.nMels, frames = WhisperLogMel::kWindowFrames, ctx = hp.nAudioCtx;
    if (int64_t(mel.size()) != mels * frames)
        throw WhisperModelError("The audio window does not fit the speech model.");

    // Gathers for each frame the mel values of the frame before, the frame itself and the one
    // after, in the order of the kernel rows. Frame 0 has no predecessor and frame 2999 no
    // successor; those places get zero.
    std::vector<float> columns(size_t(frames * mels * 3));
    pool_.parallelFor(frames, [&](int64_t t, int) {
        float* col = columns.data() + t * mels * 3;
        for (int64_t c = 0; c < mels; ++c)
            for (int64_t kk = 0; kk < 3; ++kk) {
                int64_t at = t + kk - 1;
                col[c * 3 + kk] = at >= 0 && at < frames ? mel[size_t(c * frames + at)] : 0.0f;
            }
    });
    std::vector<float> h1(size_t(frames * s));
    matmul(pool_, kernels_, columns.data(), mels * 3, frames, conv1_, conv1Bias_.data(), h1.data(), s);
    gelu(h1.data(), h1.size());

    // The zeros matter: places skipped by the bounds check below keep them as padding.
    columns.assign(size_t(ctx * s * 3), 0.0f);
    pool_.parallelFor(ctx, [&](int64_t t, int) {
        float* col = columns.data() + t * s * 3;
        for (int64_t kk = 0; kk < 3; ++kk) {
            // Stepping by two halves the time axis: position 0 looks at frames -1, 0 and 1,
            // position 1499 at 2997, 2998 and 2999.
            int64_t at = 2 * t + kk - 1;
            if (at < 0 || at >= frames)
                continue;
            for (int64_t c = 0; c < s; ++c)
                col[c * 3 + kk] = h1[size_t(at * s + c)];
        }
    });
    std::vector<float> x(size_t(ctx * s));
    matmul(pool_, kernels_, columns.data(), s * 3, ctx, conv2_, conv2Bias_.data(), x.data(), s);
    gelu(x.data(), x.size());
    columns = {};
    h1 = {};
    // Copied before the position table is added, so the caller sees the bare convolution output.
    if (convOut)
        *convOut = x;
    add(x.data(), audioPositions_.data(), x.size());

    std::vector<float> h(x.size()), q(x.size()), k(x.size()), v(x.size()), vT(x.size()), a(x.size());
    std::vector<float> hidden(size_t(ctx * 4 * s));
    for (const Layer& layer : encoderLayers_) {
        throwIfStopped(stop);
        layerNorm(layer.self.norm, x.data(), ctx, h.data());
        apply(layer.self.query, h.data(), ctx, q.data());
        apply(layer.self.key, h.data(), ctx, k.data());
        apply(layer.self.value, h.data(), ctx, v.data());
        // Transposes the values so that attend can read a state column over time as a row. Each
        // task owns its sixteen rows of vT, so threads do not write the same elements.
        pool_.parallelFor((s + 15) / 16, [&](int64_t task, int) { // sixteen rows of vT, read as runs
            for (int64_t t = 0; t < ctx; ++t)
                for (int64_t c = task * 16; c < std::min(s, task * 16 + 16); ++c)
                    vT[size_t(c * ctx + t)] = v[size_t(t * s + c)];
        });
        const int64_t d = s / heads_;
        // Keys stay interleaved here: the heads share rows of s floats, and the next head starts d
        // floats, d * 4 bytes, further on. Transposed values of a head are d whole rows, d * ctx
        // floats. The -1 lets each position see the full window.
        attend(q.data(), ctx, WeightMatrix::f32(k.data(), ctx, s, s), size_t(d) * 4,
               WeightMatrix::f32(vT.data(), s, ctx, ctx), size_t(d * ctx) * 4, -1, heads_, false, a.data());
        apply(layer.self.out, a.data(), ctx, h.data());
        add(x.data(), h.data(), x.size());

        feedForward(layer, x.data(), ctx, h.data(), hidden.data());
    }
    layerNorm(encoderNorm_, x.data(), ctx, h.data());
    return h;
}

// The caches are allocated at full size, so decode never grows them. audioFrames stays 0, which
// decode refuses until setAudio has run.
WhisperDecoderState WhisperModel::newState() const {
    const auto& hp = file_->hyperParameters();
    WhisperDecoderState st;
    size_t self = size_t(hp.nTextCtx) * size_t(state_);
    const int64_t d = state_ / textHeads_;
    const size_t crossKeys = size_t(textHeads_) * size_t(hp.nAudioCtx) * GgmlModelFile::typeRowBytes(crossType_, d);
    const size_t crossValues = size_t(state_) * GgmlModelFile::typeRowBytes(crossType_, crossPositions_);
    for (int l = 0; l < hp.nTextLayer; ++l) {
        st.selfKeys.emplace_back(self, uint16_t(0));
        st.selfValuesT.emplace_back(self, uint16_t(0));
        st.crossKeys.emplace_back(crossKeys, uint8_t(0));
        st.crossValuesT.emplace_back(crossValues, uint8_t(0));
    }
    return st;
}

// Replaces the cross-attention caches and leaves the self-attention ones alone; a new window's
// text starts again at nPast 0, which overwrites them.
void WhisperModel::setAudio(WhisperDecoderState& st, const std::vector<float>& enc) const {
    const int64_t ctx = file_->hyperParameters().nAudioCtx, s = state_;
    if (int64_t(enc.size()) != ctx * s)
        throw WhisperModelError("The encoded audio does not fit the speech model.");
    const int64_t d = s / textHeads_;
    const size_t keyRow = GgmlModelFile::typeRowBytes(crossType_, d),
                 valueRow = GgmlModelFile::typeRowBytes(crossType_, crossPositions_);
    // Rows of `count` floats into the cache's type.
    auto store = [&](const float* x, int64_t count, uint8_t* out) {
        if (crossType_ == GgmlType::Q8_0)
            quantizeRowQ8(x, count, out);
        else
            kernels_.toHalfRow(x, reinterpret_cast<uint16_t*>(out), count);
    };
    std::vector<float> k(enc.size()), v(enc.size());
    for (size_t l = 0; l < decoderLayers_.size(); ++l) {
        apply(decoderLayers_[l].cross.key, enc.data(), ctx, k.data());
        apply(decoderLayers_[l].cross.value, enc.data(), ctx, v.data());
        uint8_t* keys = st.crossKeys[l].data();
        uint8_t* values = st.crossValuesT[l].data();
        // Regroups the rows from [position][state] to one stretch per head, so a head's keys are
        // read in sequence.
        pool_.parallelFor(textHeads_, [&](int64_t h, int) {
            for (int64_t t = 0; t < ctx; ++t)
                store(k.data() + t * s + h * d, d, keys + size_t(h * ctx + t) * keyRow);
        });
        pool_.parallelFor(s, [&](int64_t c, int) {
            std::vector<float> column(size_t(crossPositions_), 0.0f); // padding positions stay zero
            for (int64_t t = 0; t < ctx; ++t)
                column[size_t(t)] = v[size_t(t * s + c)];
            store(column.data(), crossPositions_, values + size_t(c) * valueRow);
        });
    }
    // Set after the layers are filled; decode compares it with the model's audio context.
    st.audioFrames = int(ctx);
}

// Describes head 0; attend reaches the others by adding crossKeyHead() bytes. The matrix points
// into `st`, whose buffers must outlive its use.
WeightMatrix WhisperModel::crossKeys(const WhisperDecoderState& st, size_t layer) const {
    const int64_t d = state_ / textHeads_;
    return {crossType_, st.crossKeys[layer].data(), file_->hyperParameters().nAudioCtx, d,
            GgmlModelFile::typeRowBytes(crossType_, d)};
}

WeightMatrix WhisperModel::crossValues(const WhisperDecoderState& st, size_t layer) const {
    return {crossType_, st.crossValuesT[layer].data(), state_ / textHeads_, crossPositions_,
            GgmlModelFile::typeRowBytes(crossType_, crossPositions_)};
}

// For f16 and a head width of 64, a row is 128 bytes and a head's 1500 keys take 192,000.
size_t WhisperModel::crossKeyHead() const {
    return size_t(file_->hyperParameters().nAudioCtx) * GgmlModelFile::typeRowBytes(crossType_, state_ / textHeads_);
}

size_t WhisperModel::crossValueHead() const {
    return size_t(state_ / textHeads_) * GgmlModelFile::typeRowBytes(crossType_, crossPositions_);
}

// Positions below nPast are read from the caches as earlier calls left them, so they must have
// been fed before. Passing a smaller nPast than last time rewinds: entries from there on are
// overwritten, and attention reads no further than nPast + n.
std::vector<float> WhisperModel::decode(WhisperDecoderState& st, const std::vector<int>& tokens, int nPast,
                                        int rows) const {
    const auto& hp = file_->hyperParameters();
    const int64_t n = int64_t(tokens.size()), s = state_, textCtx = hp.nTextCtx, audioCtx = hp.nAudioCtx;
    if (n == 0 || nPast < 0 || nPast + n > textCtx || rows < 1 || rows > n || st.audioFrames != audioCtx)
        throw WhisperModelError("The decoder was asked for more text than the speech model can hold.");
    std::vector<float> x(size_t(n * s)), row(static_cast<size_t>(s));
    for (int64_t i = 0; i < n; ++i) {
        int token = tokens[size_t(i)];
        // Tokens are checked in this loop, before the layers run, so a bad one leaves the caches
        // unchanged.
        if (token < 0 || token >= hp.nVocab)
            throw WhisperModelError("The decoder was given a token the speech model does not have.");
        dequantizeRow(kernels_, tokenEmbedding_.type, tokenEmbedding_.data + size_t(token) * tokenEmbedding_.rowStride,
                      row.data(), s);
        for (int64_t c = 0; c < s; ++c)
            x[size_t(i * s + c)] = row[size_t(c)] + textPositions_[size_t((nPast + i) * s + c)];
    }
    // Quantized weights meet activations quantized to 8-bit blocks, one token or many alike, so
    // a batch decodes as its tokens do one at a time.
    constexpr Activations kInt8 = Activations::Int8;
    const int64_t d = s / textHeads_;
    std::vector<float> h(x.size()), q(x.size()), v(x.size()), a(x.size());
    std::vector<float> hidden(size_t(n * 4 * s));
    for (size_t l = 0; l < decoderLayers_.size(); ++l) {
        const Layer& layer = decoderLayers_[l];
        layerNorm(layer.self.norm, x.data(), n, h.data());
        // One call computes all three projections from the same normalised rows. The keys borrow
        // `a`, which is free until attend writes its output there.
        const ProductInto qkv[] = {{layer.self.query.w, bias(layer.self.query), q.data(), s},
                                   {layer.self.key.w, bias(layer.self.key), a.data(), s},
                                   {layer.self.value.w, bias(layer.self.value), v.data(), s}};
        matmulSeveral(pool_, kernels_, h.data(), s, n, qkv, kInt8);
        // Each head stores its new keys and values where it reads them, in its own task, rather than
        // reading lines another thread has just written; its keys in `a` are stored before its
        // output replaces them.
        attend(q.data(), n, cache(st.selfKeys[l], nPast + n, d, d), size_t(textCtx * d) * 2,
               cache(st.selfValuesT[l], d, nPast + n, textCtx), size_t(d * textCtx) * 2, nPast, textHeads_, true,
               a.data(), [&](int head) {
                   // Stores the n new positions from nPast on. The matrices given to attend
                   // already count them, so a token also attends to itself.
                   toCaches(a.data(), v.data(), n, head, textCtx, st.selfKeys[l], st.selfValuesT[l], nPast);
               });
        apply(layer.self.out, a.data(), n, h.data(), kInt8);
        add(x.data(), h.data(), x.size());

        layerNorm(layer.cross.norm, x.data(), n, h.data());
        apply(layer.cross.query, h.data(), n, q.data(), kInt8);
        // No mask here, as the audio is complete: each token may look at the whole window.
        attend(q.data(), n, crossKeys(st, l), crossKeyHead(), crossValues(st, l), crossValueHead(), -1, textHeads_,
               true, a.data());
        apply(layer.cross.out, a.data(), n, h.data(), kInt8);
        add(x.data(), h.data(), x.size());

        feedForward(layer, x.data(), n, h.data(), hidden.data(), kInt8);
    }
    // Skips the states whose logits are not wanted. With four tokens and rows = 1, the first three
    // rows are passed over, which saves a vocabulary-wide product for each.
    const float* last = x.data() + (n - rows) * s;
    layerNorm(decoderNorm_, last, rows, h.data());
    std::vector<float> logits(size_t(rows * hp.nVocab));
    // The token embedding serves as output matrix, without a bias, giving one row of nVocab logits
    // per requested token.
    matmul(pool_, kernels_, h.data(), s, rows, tokenEmbedding_, nullptr, logits.data(), hp.nVocab, kInt8);
    return logits;
}

} // namespace nembit
