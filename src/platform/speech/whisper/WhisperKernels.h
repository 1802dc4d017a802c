#pragma once

#include "platform/speech/whisper/GgmlModelFile.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace nembit {

class WhisperThreadPool;

float halfToFloat(uint16_t h);
uint16_t floatToHalf(float f);

// A weight matrix as the file stores it: `rows` rows of `cols` values, `rowStride` bytes apart.
struct WeightMatrix {
    GgmlType type = GgmlType::F32;
    const uint8_t* data = nullptr;
    int64_t rows = 0;
    int64_t cols = 0;
    size_t rowStride = 0;

    static WeightMatrix of(const GgmlTensor& t);
    static WeightMatrix f32(const float* data, int64_t rows, int64_t cols, int64_t stride);
};

// The inner loops, in a portable form and in SIMD forms picked once for the CPU at run time.
struct WhisperKernels {
    const char* name;
    // y[0..3] = x·w0 .. x·w3 and, for the second x row, y[4..7]; all length n.
    void (*dot2x4)(const float* x0, const float* x1, const float* const w[4], int64_t n, float* y);
    void (*dot1x4)(const float* x, const float* const w[4], int64_t n, float* y);
    void (*halfRow)(const uint8_t* in, float* out, int64_t n); // f16 at any byte offset
    void (*toHalfRow)(const float* in, uint16_t* out, int64_t n); // rounds to nearest-even, as floatToHalf
    // y[0..3] = x·w0 .. x·w3 for rows of `type` as stored, each at any byte
    // offset, converted in registers; null when rows must be converted first.
    void (*dotStored1x4)(GgmlType type, const float* x, const uint8_t* const w[4], int64_t n, float* y);
    // Quantizes n activations (n a multiple of 32) into blocks of 32 signed bytes, each with
    // its scale and the sum of its bytes. Every kernel set rounds alike, bit for bit; the bytes are
    // laid out as this set's dotInt8x4 takes them against rows of `type`.
    void (*quantizeInt8)(GgmlType type, const float* x, int64_t n, int8_t* values, float* scales, int32_t* sums);
    // y[0..3] = x·w0 .. x·w3 over `blocks` blocks of 32, for quantized rows (q5_0, q8_0) as
    // stored, against activations from quantizeInt8, in integer products.
    void (*dotInt8x4)(GgmlType type, const int8_t* values, const float* scales, const int32_t* sums,
                      const uint8_t* const w[4], int64_t blocks, float* y);

    // Softmax's numerators in place: row[i] = exp(row[i] * scale - top), with top the largest
    // row[i] * scale; gives their sum. An element's value does not depend on n.
    float (*expRow)(float* row, int64_t n, float scale);
    // x = x / 2 * (1 + tanh(sqrt(2 / pi) * (x + 0.044715 x^3))) in place.
    void (*geluRow)(float* x, int64_t n);

    static const WhisperKernels& best();
    static const WhisperKernels& portable();
    // Every set this CPU can run, the portable one first.
    static std::vector<const WhisperKernels*> available();
};

// How a product meets quantized weights: with the activations as floats, or quantized once per
// row to 8-bit blocks for integer products (weights of other types are unaffected).
enum class Activations { Float, Int8 };

void dequantizeRow(const WhisperKernels& k, GgmlType type, const uint8_t* row, float* out, int64_t n);

// n values (a multiple of 32) as q8_0 blocks: each block's half scale maps its largest magnitude
// to 127, then its 32 signed bytes.
void quantizeRowQ8(const float* x, int64_t n, uint8_t* out);

// y[i][j] = x[i]·w[j] + bias[j] for i < n, j < w.rows; x rows are ldx apart, y rows ldy apart.
void matmul(WhisperThreadPool& pool, const WhisperKernels& k, const float* x, int64_t ldx, int64_t n,
            const WeightMatrix& w, const float* bias, float* y, int64_t ldy,
            Activations activations = Activations::Float);

// The same product with each x row taken alone against the stored rows in place, so that a row
// comes out with the same bits whatever n is: for products over the decoder's caches.
void matmulEachRow(WhisperThreadPool& pool, const WhisperKernels& k, const float* x, int64_t ldx, int64_t n,
                   const WeightMatrix& w, const float* bias, float* y, int64_t ldy);

// One output of matmulSeveral: y = x·w + bias, y rows ldy apart.
struct ProductInto {
    const WeightMatrix& w;
    const float* bias;
    float* y;
    int64_t ldy;
};

// Several products of the same activation rows, each with the bits matmul gives it: those of a
// decoded token are shared among the threads in one hand-off, its activations quantized once.
void matmulSeveral(WhisperThreadPool& pool, const WhisperKernels& k, const float* x, int64_t ldx, int64_t n,
                   std::span<const ProductInto> products, Activations activations = Activations::Float);

} // namespace nembit
