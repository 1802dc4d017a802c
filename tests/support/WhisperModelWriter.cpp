/*
 * Writes a complete ggml whisper model into a string. tinyWhisperModel appends the header, mel
 * filters, vocabulary and tensors in that order and notes the offsets of the sections, so a caller
 * can find them in the bytes. Tensor values pass through encodeRow, which stores them as floats,
 * halves or quantized blocks. One seeded generator feeds the weights in call order, so reordering
 * the tensor calls changes the weights that follow.
 */
#include "support/WhisperModelWriter.h"

#include "platform/speech/whisper/WhisperKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace nembit::test {

namespace {

class Writer {
public:
    std::string bytes;
    template <typename T>
    void put(T v) {
        bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    void putHalf(float v) { put(floatToHalf(v)); }
};

// A block is a scale followed by 32 signed bytes. If the largest magnitude is 2.54, the scale is
// 0.02 and 1.0 is stored as 50. A block of zeros takes 0 as its inverse scale instead of dividing
// by zero.
void quantizeQ8(Writer& out, const float* x) {
    float amax = 0;
    for (int j = 0; j < 32; ++j)
        amax = std::max(amax, std::fabs(x[j]));
    float d = amax / 127.0f, id = d != 0 ? 1.0f / d : 0.0f;
    out.putHalf(d);
    for (int j = 0; j < 32; ++j)
        out.put(int8_t(std::lround(x[j] * id)));
}

// The value of largest magnitude keeps its sign and gets code 0, while zero gets 16. With -8 as
// that value the scale is 0.5, so 3 becomes int(6 + 16.5) = 22; +8 would reach 32 and is capped at
// 31.
void quantizeQ5(Writer& out, const float* x) {
    float amax = 0, max = 0;
    for (int j = 0; j < 32; ++j)
        if (std::fabs(x[j]) > amax) {
            amax = std::fabs(x[j]);
            max = x[j];
        }
    float d = max / -16.0f, id = d != 0 ? 1.0f / d : 0.0f;
    uint32_t high = 0;
    uint8_t nibbles[16];
    for (int j = 0; j < 16; ++j) {
        int a = std::min(31, int(x[j] * id + 16.5f)), b = std::min(31, int(x[j + 16] * id + 16.5f));
        // Codes have five bits: the low four share a byte with the code 16 places on, the fifth
        // goes into high. Codes 21 and 3 give the byte 0x35 and set only bit j.
        nibbles[j] = uint8_t((a & 0xf) | (b & 0xf) << 4);
        high |= uint32_t((a >> 4) & 1) << j;
        high |= uint32_t((b >> 4) & 1) << (j + 16);
    }
    out.putHalf(d);
    out.put(high);
    out.bytes.append(reinterpret_cast<const char*>(nibbles), 16);
}

} // namespace

std::string encodeRow(GgmlType type, const std::vector<float>& values) {
    Writer w;
    // Plain types advance by one value, quantized types by 32, so a quantized length that is no
    // multiple of 32 would read past the end.
    for (size_t i = 0; i < values.size();) {
        switch (type) {
        case GgmlType::F32: w.put(values[i++]); break;
        case GgmlType::F16: w.putHalf(values[i++]); break;
        case GgmlType::Q8_0: quantizeQ8(w, &values[i]); i += 32; break;
        case GgmlType::Q5_0: quantizeQ5(w, &values[i]); i += 32; break;
        }
    }
    return w.bytes;
}

TinyWhisperFile tinyWhisperModel(const TinyWhisperSpec& spec) {
    std::mt19937 random(spec.seed);
    auto normal = [&](float sigma, size_t n, float mean = 0.0f) {
        std::normal_distribution<float> dist(mean, sigma);
        std::vector<float> v(n);
        for (float& x : v)
            x = dist(random);
        return v;
    };
    TinyWhisperFile file;
    Writer w;
    w.put(uint32_t(0x67676d6c));
    const int s = spec.state;
    // Eleven 32-bit values follow the four bytes above, so filtersAt is 4 + 44 = 48.
    for (int v : {spec.vocab, 1500, s, spec.heads, spec.audioLayers, spec.textCtx, s, spec.heads, spec.textLayers,
                  spec.mels, spec.matrices == GgmlType::F32 ? 0 : 1})
        w.put(int32_t(v));
    file.filtersAt = w.bytes.size();
    w.put(int32_t(spec.mels));
    w.put(int32_t(201));
    // Filter m peaks at bin 2m + 2: filter 0 holds 0.01, 0.02, 0.03, 0.02, 0.01 in bins 0 to 4.
    for (int m = 0; m < spec.mels; ++m)
        for (int k = 0; k < 201; ++k) // triangles over neighbouring bins
            w.put(float(std::max(0, 3 - std::abs(k - 2 * m - 2))) * 0.01f);
    file.vocabularyAt = w.bytes.size();
    w.put(int32_t(50257));
    for (int i = 0; i < 50257; ++i) {
        std::string token = i < 256 ? std::string(1, char(i)) : " w" + std::to_string(i);
        w.put(uint32_t(token.size()));
        w.bytes += token;
    }
    file.tensorsAt = w.bytes.size();

    auto tensor = [&](const std::string& name, std::vector<int> ne, std::vector<float> values, GgmlType type) {
        // The values were drawn before this call, so leaving a tensor out doesn't change the
        // weights of the others.
        if (name == spec.leaveOut)
            return;
        w.put(int32_t(ne.size()));
        w.put(int32_t(name.size()));
        w.put(int32_t(type));
        for (int e : ne)
            w.put(int32_t(e));
        w.bytes += name;
        w.bytes += encodeRow(type, values);
    };
    const GgmlType matrix = spec.matrices;
    // Convolution rows are three values long, too short for 32-value blocks, so quantized models
    // store them as halves.
    const GgmlType conv = matrix == GgmlType::F32 ? GgmlType::F32 : GgmlType::F16;
    auto linear = [&](const std::string& name, int in, int out, bool bias) {
        tensor(name + ".weight", {in, out}, normal(0.07f, size_t(in * out)), matrix);
        if (bias)
            tensor(name + ".bias", {out}, normal(0.02f, size_t(out)), GgmlType::F32);
    };
    auto norm = [&](const std::string& name) {
        tensor(name + ".weight", {s}, normal(0.05f, size_t(s), 1.0f), GgmlType::F32);
        tensor(name + ".bias", {s}, normal(0.02f, size_t(s)), GgmlType::F32);
    };
    auto block = [&](const std::string& p, bool cross) {
        for (const char* a : cross ? std::vector<const char*>{"attn", "cross_attn"} : std::vector<const char*>{"attn"}) {
            std::string n = p + a;
            linear(n + ".query", s, s, true);
            linear(n + ".key", s, s, false);
            linear(n + ".value", s, s, true);
            linear(n + ".out", s, s, true);
            norm(n + "_ln");
        }
        linear(p + "mlp.0", s, 4 * s, true);
        linear(p + "mlp.2", 4 * s, s, true);
        norm(p + "mlp_ln");
    };
    tensor("encoder.positional_embedding", {s, 1500}, normal(0.05f, size_t(s * 1500)), GgmlType::F32);
    tensor("encoder.conv1.weight", {3, spec.mels, s}, normal(0.07f, size_t(3 * spec.mels * s)), conv);
    tensor("encoder.conv1.bias", {1, s}, normal(0.02f, size_t(s)), GgmlType::F32);
    tensor("encoder.conv2.weight", {3, s, s}, normal(0.07f, size_t(3 * s * s)), conv);
    tensor("encoder.conv2.bias", {1, s}, normal(0.02f, size_t(s)), GgmlType::F32);
    for (int l = 0; l < spec.audioLayers; ++l)
        block("encoder.blocks." + std::to_string(l) + ".", false);
    norm("encoder.ln_post");
    tensor("decoder.positional_embedding", {s, spec.textCtx}, normal(0.05f, size_t(s * spec.textCtx)), GgmlType::F32);
    tensor("decoder.token_embedding.weight", {s, spec.vocab}, normal(0.1f, size_t(s) * size_t(spec.vocab)), matrix);
    for (int l = 0; l < spec.textLayers; ++l)
        block("decoder.blocks." + std::to_string(l) + ".", true);
    norm("decoder.ln");
    file.bytes = std::move(w.bytes);
    return file;
}

std::string busyWhisperModel() {
    TinyWhisperSpec spec;
    // Eight times the default width makes each square attention matrix 64 times as large.
    spec.state = 256;
    spec.heads = 4;
    spec.audioLayers = 2;
    spec.textLayers = 2;
    spec.textCtx = 448;
    return tinyWhisperModel(spec).bytes;
}

} // namespace nembit::test
