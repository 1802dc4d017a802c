#include "platform/speech/whisper/WhisperKernels.h"

#include "platform/speech/whisper/WhisperThreadPool.h"

// GCC 12's own AVX-512 intrinsics trip -Wuninitialized on their internal masks.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <immintrin.h>
#include <vector>

namespace nembit {

float halfToFloat(uint16_t h) {
    uint32_t sign = uint32_t(h & 0x8000) << 16;
    uint32_t exp = (h >> 10) & 0x1f;
    uint32_t mant = h & 0x3ff;
    uint32_t bits;
    if (exp == 0) {
        if (mant == 0) {
            bits = sign;
        } else {
            int e = -1;
            do {
                ++e;
                mant <<= 1;
            } while (!(mant & 0x400));
            bits = sign | uint32_t(127 - 15 - e) << 23 | (mant & 0x3ff) << 13;
        }
    } else if (exp == 31) {
        bits = sign | 0x7f800000u | mant << 13;
    } else {
        bits = sign | (exp + 127 - 15) << 23 | mant << 13;
    }
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

uint16_t floatToHalf(float f) {
    uint32_t x;
    std::memcpy(&x, &f, 4);
    uint32_t sign = (x >> 16) & 0x8000;
    uint32_t absx = x & 0x7fffffff;
    if (absx >= 0x7f800000)
        return uint16_t(sign | 0x7c00 | (absx > 0x7f800000 ? 0x200 : 0));
    if (absx >= 0x477ff000) // rounds past the largest half
        return uint16_t(sign | 0x7c00);
    if (absx < 0x38800000) { // subnormal half
        float a;
        std::memcpy(&a, &absx, 4);
        return uint16_t(sign | uint32_t(std::lrint(a * 16777216.0f)));
    }
    uint32_t rounded = absx + 0xfff + ((absx >> 13) & 1);
    return uint16_t(sign | ((rounded - 0x38000000) >> 13));
}

WeightMatrix WeightMatrix::of(const GgmlTensor& t) {
    return {t.type, t.data, t.rows(), t.ne[0], t.rowBytes()};
}

WeightMatrix WeightMatrix::f32(const float* data, int64_t rows, int64_t cols, int64_t stride) {
    return {GgmlType::F32, reinterpret_cast<const uint8_t*>(data), rows, cols, size_t(stride) * 4};
}

namespace {

void dot2x4Portable(const float* x0, const float* x1, const float* const w[4], int64_t n, float* y) {
    for (int j = 0; j < 4; ++j) {
        float a = 0, b = 0;
        for (int64_t i = 0; i < n; ++i) {
            a += x0[i] * w[j][i];
            b += x1[i] * w[j][i];
        }
        y[j] = a;
        y[4 + j] = b;
    }
}

void dot1x4Portable(const float* x, const float* const w[4], int64_t n, float* y) {
    for (int j = 0; j < 4; ++j) {
        float a = 0;
        for (int64_t i = 0; i < n; ++i)
            a += x[i] * w[j][i];
        y[j] = a;
    }
}

// Rows sit at any byte offset of the mapped file, so halves are read bytewise.
void halfRowPortable(const uint8_t* in, float* out, int64_t n) {
    for (int64_t i = 0; i < n; ++i) {
        uint16_t h;
        std::memcpy(&h, in + 2 * i, 2);
        out[i] = halfToFloat(h);
    }
}

// Activation blocks: the scale maps the block's largest magnitude to 127, and values round to
// nearest-even, as the SIMD conversion does, so every kernel set quantizes identically.
void quantizeInt8Portable(GgmlType, const float* x, int64_t n, int8_t* values, float* scales, int32_t* sums) {
    for (int64_t b = 0; b < n / 32; ++b) {
        const float* xb = x + b * 32;
        float top = 0.0f;
        for (int j = 0; j < 32; ++j)
            top = std::max(top, std::fabs(xb[j]));
        const float d = top / 127.0f, inverse = d != 0.0f ? 1.0f / d : 0.0f;
        int32_t sum = 0;
        for (int j = 0; j < 32; ++j) {
            const int v = int(std::clamp(std::nearbyint(xb[j] * inverse), -127.0f, 127.0f));
            values[b * 32 + j] = int8_t(v);
            sum += v;
        }
        scales[b] = d;
        sums[b] = sum;
    }
}

void dotInt8x4Portable(GgmlType type, const int8_t* values, const float* scales, const int32_t* sums,
                       const uint8_t* const w[4], int64_t blocks, float* y) {
    const bool five = type == GgmlType::Q5_0;
    for (int j = 0; j < 4; ++j) {
        float total = 0.0f;
        for (int64_t b = 0; b < blocks; ++b) {
            const int8_t* a = values + b * 32;
            const uint8_t* block = w[j] + b * (five ? 22 : 34);
            int32_t dot = 0;
            if (five) {
                uint32_t high;
                std::memcpy(&high, block + 2, 4);
                for (int i = 0; i < 16; ++i) {
                    dot += ((block[6 + i] & 0x0f) | int((high >> i) & 1) << 4) * a[i];
                    dot += ((block[6 + i] >> 4) | int((high >> (i + 16)) & 1) << 4) * a[i + 16];
                }
                dot -= 16 * sums[b]; // stored values are offset by 16
            } else {
                for (int i = 0; i < 32; ++i)
                    dot += int8_t(block[2 + i]) * a[i];
            }
            uint16_t h;
            std::memcpy(&h, block, 2);
            total += float(dot) * (halfToFloat(h) * scales[b]);
        }
        y[j] = total;
    }
}

void toHalfRowPortable(const float* in, uint16_t* out, int64_t n) {
    for (int64_t i = 0; i < n; ++i)
        out[i] = floatToHalf(in[i]);
}

float expRowPortable(float* row, int64_t n, float scale) {
    float top = -std::numeric_limits<float>::infinity();
    for (int64_t j = 0; j < n; ++j)
        top = std::max(top, row[j] * scale);
    float sum = 0;
    for (int64_t j = 0; j < n; ++j)
        sum += (row[j] = std::exp(row[j] * scale - top));
    return sum;
}

void geluRowPortable(float* x, int64_t n) {
    for (int64_t i = 0; i < n; ++i) {
        const float v = x[i];
        x[i] = 0.5f * v * (1.0f + std::tanh(0.7978845608f * (v + 0.044715f * v * v * v)));
    }
}

__attribute__((target("avx2,fma"))) inline float hsum(__m256 v) {
    __m128 s = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    s = _mm_add_ps(s, _mm_movehl_ps(s, s));
    s = _mm_add_ss(s, _mm_shuffle_ps(s, s, 1));
    return _mm_cvtss_f32(s);
}

__attribute__((target("avx2,fma"))) void dot2x4Avx2(const float* x0, const float* x1, const float* const w[4],
                                                     int64_t n, float* y) {
    __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0, b0 = a0, b1 = a0, b2 = a0, b3 = a0;
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256 u = _mm256_loadu_ps(x0 + i), v = _mm256_loadu_ps(x1 + i);
        __m256 w0 = _mm256_loadu_ps(w[0] + i), w1 = _mm256_loadu_ps(w[1] + i);
        __m256 w2 = _mm256_loadu_ps(w[2] + i), w3 = _mm256_loadu_ps(w[3] + i);
        a0 = _mm256_fmadd_ps(u, w0, a0);
        a1 = _mm256_fmadd_ps(u, w1, a1);
        a2 = _mm256_fmadd_ps(u, w2, a2);
        a3 = _mm256_fmadd_ps(u, w3, a3);
        b0 = _mm256_fmadd_ps(v, w0, b0);
        b1 = _mm256_fmadd_ps(v, w1, b1);
        b2 = _mm256_fmadd_ps(v, w2, b2);
        b3 = _mm256_fmadd_ps(v, w3, b3);
    }
    y[0] = hsum(a0), y[1] = hsum(a1), y[2] = hsum(a2), y[3] = hsum(a3);
    y[4] = hsum(b0), y[5] = hsum(b1), y[6] = hsum(b2), y[7] = hsum(b3);
    for (; i < n; ++i)
        for (int j = 0; j < 4; ++j) {
            y[j] += x0[i] * w[j][i];
            y[4 + j] += x1[i] * w[j][i];
        }
}

__attribute__((target("avx2,fma"))) void dot1x4Avx2(const float* x, const float* const w[4], int64_t n, float* y) {
    __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256 u = _mm256_loadu_ps(x + i);
        a0 = _mm256_fmadd_ps(u, _mm256_loadu_ps(w[0] + i), a0);
        a1 = _mm256_fmadd_ps(u, _mm256_loadu_ps(w[1] + i), a1);
        a2 = _mm256_fmadd_ps(u, _mm256_loadu_ps(w[2] + i), a2);
        a3 = _mm256_fmadd_ps(u, _mm256_loadu_ps(w[3] + i), a3);
    }
    y[0] = hsum(a0), y[1] = hsum(a1), y[2] = hsum(a2), y[3] = hsum(a3);
    for (; i < n; ++i)
        for (int j = 0; j < 4; ++j)
            y[j] += x[i] * w[j][i];
}

// The four sums of a0..a3 at once, for rows short enough that one sum at a time would cost as much
// as their products.
__attribute__((target("avx2,fma"))) inline void hsum4(__m256 a0, __m256 a1, __m256 a2, __m256 a3, float* y) {
    const __m256 pairs = _mm256_hadd_ps(_mm256_hadd_ps(a0, a1), _mm256_hadd_ps(a2, a3));
    _mm_storeu_ps(y, _mm_add_ps(_mm256_castps256_ps128(pairs), _mm256_extractf128_ps(pairs, 1)));
}

// e^x for eight lanes: x = k ln 2 + r with |r| <= ln 2 / 2, e^r by its degree-6 series, times 2^k.
// Relative error under 3e-7; inputs are clamped to where a float neither overflows nor goes
// subnormal. Every lane is computed alike, so a value does not depend on its neighbours.
__attribute__((target("avx2,fma"))) inline __m256 exp8(__m256 x) {
    x = _mm256_min_ps(_mm256_max_ps(x, _mm256_set1_ps(-87.0f)), _mm256_set1_ps(88.0f));
    const __m256 k = _mm256_round_ps(_mm256_mul_ps(x, _mm256_set1_ps(1.44269504088896341f)),
                                     _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    __m256 r = _mm256_fnmadd_ps(k, _mm256_set1_ps(0.693359375f), x);
    r = _mm256_fnmadd_ps(k, _mm256_set1_ps(-2.12194440e-4f), r);
    __m256 p = _mm256_set1_ps(1.0f / 720);
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.0f / 120));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.0f / 24));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.0f / 6));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(0.5f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.0f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.0f));
    const __m256i power = _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(k), _mm256_set1_epi32(127)), 23);
    return _mm256_mul_ps(p, _mm256_castsi256_ps(power));
}

// The last n % 8 values go through the same lanes, padded, so each value comes out as it would
// in a full step.
__attribute__((target("avx2,fma"))) float expRowAvx2(float* row, int64_t n, float scale) {
    const __m256 scales = _mm256_set1_ps(scale);
    float top = -std::numeric_limits<float>::infinity();
    for (int64_t j = 0; j < n; ++j)
        top = std::max(top, row[j] * scale);
    const __m256 tops = _mm256_set1_ps(top);
    __m256 sums = _mm256_setzero_ps();
    int64_t j = 0;
    for (; j + 8 <= n; j += 8) {
        const __m256 e = exp8(_mm256_fmsub_ps(_mm256_loadu_ps(row + j), scales, tops));
        _mm256_storeu_ps(row + j, e);
        sums = _mm256_add_ps(sums, e);
    }
    float sum = hsum(sums);
    if (j < n) {
        float last[8] = {};
        std::memcpy(last, row + j, size_t(n - j) * 4);
        _mm256_storeu_ps(last, exp8(_mm256_fmsub_ps(_mm256_loadu_ps(last), scales, tops)));
        for (int64_t i = 0; i < n - j; ++i)
            sum += (row[j + i] = last[i]);
    }
    return sum;
}

// tanh(y) = 1 - 2 / (e^2y + 1), which is exact enough at both ends once y is kept within +-9.
__attribute__((target("avx2,fma"))) inline __m256 gelu8(__m256 v) {
    const __m256 inner = _mm256_mul_ps(_mm256_set1_ps(0.7978845608f),
                                       _mm256_fmadd_ps(_mm256_mul_ps(_mm256_set1_ps(0.044715f), v),
                                                       _mm256_mul_ps(v, v), v));
    const __m256 y = _mm256_min_ps(_mm256_max_ps(inner, _mm256_set1_ps(-9.0f)), _mm256_set1_ps(9.0f));
    const __m256 e = exp8(_mm256_add_ps(y, y));
    const __m256 tanh = _mm256_sub_ps(_mm256_set1_ps(1.0f),
                                      _mm256_div_ps(_mm256_set1_ps(2.0f), _mm256_add_ps(e, _mm256_set1_ps(1.0f))));
    return _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(0.5f), v), _mm256_add_ps(_mm256_set1_ps(1.0f), tanh));
}

__attribute__((target("avx2,fma"))) void geluRowAvx2(float* x, int64_t n) {
    int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(x + i, gelu8(_mm256_loadu_ps(x + i)));
    if (i < n) {
        float last[8] = {};
        std::memcpy(last, x + i, size_t(n - i) * 4);
        _mm256_storeu_ps(last, gelu8(_mm256_loadu_ps(last)));
        std::memcpy(x + i, last, size_t(n - i) * 4);
    }
}

__attribute__((target("avx2,f16c"))) void halfRowF16c(const uint8_t* in, float* out, int64_t n) {
    int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(out + i, _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i))));
    if (i < n)
        halfRowPortable(in + 2 * i, out + i, n - i);
}

__attribute__((target("avx2,f16c"))) void toHalfRowF16c(const float* in, uint16_t* out, int64_t n) {
    int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm256_cvtps_ph(_mm256_loadu_ps(in + i), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
    if (i < n)
        toHalfRowPortable(in + i, out + i, n - i);
}

// Eight weights of a stored row, as floats, starting at element i.
__attribute__((target("avx2,fma,f16c"))) inline __m256 halvesAt(const uint8_t* row, int64_t i) {
    return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * i)));
}

// One step of eight of an f16 row's last steps into c: whole, or padded with zeros past n.
__attribute__((target("avx2,fma,f16c"))) inline void lastHalves(const float* x, const uint8_t* row, int64_t& at,
                                                                int64_t n, __m256& c) {
    if (at + 8 <= n) {
        c = _mm256_fmadd_ps(_mm256_loadu_ps(x + at), halvesAt(row, at), c);
        at += 8;
    } else if (at < n) {
        float u[8] = {};
        uint16_t v[8] = {};
        std::memcpy(u, x + at, size_t(n - at) * 4);
        std::memcpy(v, row + 2 * at, size_t(n - at) * 2);
        c = _mm256_fmadd_ps(_mm256_loadu_ps(u), halvesAt(reinterpret_cast<const uint8_t*>(v), 0), c);
        at = n;
    }
}

// The 32 signed values of a 5-bit block, in four groups of eight, times the
// matching activations, summed; the caller scales by the block's factor.
__attribute__((target("avx2,fma"))) inline __m256 q5BlockDot(const uint8_t* block, const float* x) {
    uint32_t high;
    std::memcpy(&high, block + 2, 4);
    const uint8_t* nib = block + 6;
    const __m256i highBits = _mm256_set1_epi32(int(high));
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i low4 = _mm256_set1_epi32(0x0f), one = _mm256_set1_epi32(1), sixteen = _mm256_set1_epi32(16);
    __m256 sum = _mm256_setzero_ps();
    for (int g = 0; g < 4; ++g) {
        // Groups 0 and 1 are the low nibbles of bytes 0-15, groups 2 and 3 their high ones.
        const __m256i bytes = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(nib + (g & 1) * 8)));
        const __m256i nibble = g < 2 ? _mm256_and_si256(bytes, low4) : _mm256_srli_epi32(bytes, 4);
        const __m256i bit = _mm256_and_si256(_mm256_srlv_epi32(highBits, _mm256_add_epi32(lane, _mm256_set1_epi32(g * 8))), one);
        const __m256i value = _mm256_sub_epi32(_mm256_or_si256(nibble, _mm256_slli_epi32(bit, 4)), sixteen);
        sum = _mm256_fmadd_ps(_mm256_cvtepi32_ps(value), _mm256_loadu_ps(x + g * 8), sum);
    }
    return sum;
}

__attribute__((target("avx2,fma"))) inline __m256 q8BlockDot(const uint8_t* block, const float* x) {
    __m256 sum = _mm256_setzero_ps();
    for (int g = 0; g < 4; ++g) {
        const __m256i values = _mm256_cvtepi8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(block + 2 + g * 8)));
        sum = _mm256_fmadd_ps(_mm256_cvtepi32_ps(values), _mm256_loadu_ps(x + g * 8), sum);
    }
    return sum;
}

__attribute__((target("avx2,f16c"))) inline float blockScale(const uint8_t* block) {
    uint16_t h;
    std::memcpy(&h, block, 2);
    return _cvtsh_ss(h);
}

// One activation row against four stored rows: the weights are read once, in
// place, which is what a decoded token's products are bound by. A short last
// step is padded with zeros, so a row longer only by zeros sums to the same bits.
__attribute__((target("avx2,fma,f16c"))) void dotStored1x4Avx2(GgmlType type, const float* x, const uint8_t* const w[4],
                                                              int64_t n, float* y) {
    __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
    int64_t i = 0;
    switch (type) {
    case GgmlType::F32:
        for (; i + 8 <= n; i += 8) {
            const __m256 u = _mm256_loadu_ps(x + i);
            a0 = _mm256_fmadd_ps(u, _mm256_loadu_ps(reinterpret_cast<const float*>(w[0]) + i), a0);
            a1 = _mm256_fmadd_ps(u, _mm256_loadu_ps(reinterpret_cast<const float*>(w[1]) + i), a1);
            a2 = _mm256_fmadd_ps(u, _mm256_loadu_ps(reinterpret_cast<const float*>(w[2]) + i), a2);
            a3 = _mm256_fmadd_ps(u, _mm256_loadu_ps(reinterpret_cast<const float*>(w[3]) + i), a3);
        }
        if (i < n) {
            float u[8] = {}, v[4][8] = {};
            std::memcpy(u, x + i, size_t(n - i) * 4);
            for (int j = 0; j < 4; ++j)
                std::memcpy(v[j], w[j] + 4 * i, size_t(n - i) * 4);
            const __m256 last = _mm256_loadu_ps(u);
            a0 = _mm256_fmadd_ps(last, _mm256_loadu_ps(v[0]), a0);
            a1 = _mm256_fmadd_ps(last, _mm256_loadu_ps(v[1]), a1);
            a2 = _mm256_fmadd_ps(last, _mm256_loadu_ps(v[2]), a2);
            a3 = _mm256_fmadd_ps(last, _mm256_loadu_ps(v[3]), a3);
        }
        hsum4(a0, a1, a2, a3, y);
        return;
    case GgmlType::F16: {
        // A row at a time, read straight through, its eight-value steps taken by four sums in turn
        // so that neither the memory nor one chain of additions holds it back. A step's sum is fixed
        // by its place in the row, so zeros after the row change nothing.
        __m256 sums[4];
        for (int j = 0; j < 4; ++j) {
            const uint8_t* row = w[j];
            __m256 c0 = a0, c1 = a0, c2 = a0, c3 = a0;
            int64_t at = 0;
            for (; at + 32 <= n; at += 32) {
                c0 = _mm256_fmadd_ps(_mm256_loadu_ps(x + at), halvesAt(row, at), c0);
                c1 = _mm256_fmadd_ps(_mm256_loadu_ps(x + at + 8), halvesAt(row, at + 8), c1);
                c2 = _mm256_fmadd_ps(_mm256_loadu_ps(x + at + 16), halvesAt(row, at + 16), c2);
                c3 = _mm256_fmadd_ps(_mm256_loadu_ps(x + at + 24), halvesAt(row, at + 24), c3);
            }
            // The last steps: whole ones, then one padded with zeros, each into its place's sum.
            if (at < n) {
                lastHalves(x, row, at, n, c0);
                lastHalves(x, row, at, n, c1);
                lastHalves(x, row, at, n, c2);
                lastHalves(x, row, at, n, c3);
            }
            sums[j] = _mm256_add_ps(_mm256_add_ps(c0, c1), _mm256_add_ps(c2, c3));
        }
        hsum4(sums[0], sums[1], sums[2], sums[3], y);
        return;
    }
    case GgmlType::Q8_0:
    case GgmlType::Q5_0: {
        const bool five = type == GgmlType::Q5_0;
        const int64_t blockBytes = five ? 22 : 34;
        __m256* acc[4] = {&a0, &a1, &a2, &a3};
        for (int64_t b = 0; b < n / 32; ++b) {
            const float* xb = x + b * 32;
            for (int j = 0; j < 4; ++j) {
                const uint8_t* block = w[j] + b * blockBytes;
                const __m256 dot = five ? q5BlockDot(block, xb) : q8BlockDot(block, xb);
                *acc[j] = _mm256_fmadd_ps(_mm256_set1_ps(blockScale(block)), dot, *acc[j]);
            }
        }
        hsum4(a0, a1, a2, a3, y);
        return;
    }
    }
}

__attribute__((target("avx2,fma"))) void quantizeInt8Avx2(GgmlType, const float* x, int64_t n, int8_t* values,
                                                          float* scales, int32_t* sums) {
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    for (int64_t b = 0; b < n / 32; ++b) {
        const float* xb = x + b * 32;
        __m256 v[4];
        __m256 top = _mm256_setzero_ps();
        for (int g = 0; g < 4; ++g) {
            v[g] = _mm256_loadu_ps(xb + g * 8);
            top = _mm256_max_ps(top, _mm256_and_ps(v[g], magnitude));
        }
        __m128 t = _mm_max_ps(_mm256_castps256_ps128(top), _mm256_extractf128_ps(top, 1));
        t = _mm_max_ps(t, _mm_movehl_ps(t, t));
        t = _mm_max_ss(t, _mm_shuffle_ps(t, t, 1));
        const float d = _mm_cvtss_f32(t) / 127.0f, inverse = d != 0.0f ? 1.0f / d : 0.0f;
        const __m256 scale = _mm256_set1_ps(inverse), low = _mm256_set1_ps(-127.0f), high = _mm256_set1_ps(127.0f);
        __m256i q[4];
        for (int g = 0; g < 4; ++g)
            q[g] = _mm256_cvtps_epi32(_mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(v[g], scale), low), high));
        const __m256i sum32 = _mm256_add_epi32(_mm256_add_epi32(q[0], q[1]), _mm256_add_epi32(q[2], q[3]));
        __m128i s = _mm_add_epi32(_mm256_castsi256_si128(sum32), _mm256_extracti128_si256(sum32, 1));
        s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4e));
        s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xb1));
        // Packing interleaves the lanes; the permute puts the 32 bytes back in order.
        const __m256i packed = _mm256_packs_epi16(_mm256_packs_epi32(q[0], q[1]), _mm256_packs_epi32(q[2], q[3]));
        const __m256i ordered = _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(values + b * 32), ordered);
        scales[b] = d;
        sums[b] = _mm_cvtsi128_si32(s);
    }
}

// The 32 five-bit values of a q5_0 block as unsigned bytes 0..31 (the stored value plus 16).
__attribute__((target("avx2"))) inline __m256i q5Unsigned(const uint8_t* block) {
    uint32_t high;
    std::memcpy(&high, block + 2, 4);
    const __m128i nibbles = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 6));
    const __m256i low4 = _mm256_set1_epi8(0x0f);
    const __m256i both = _mm256_and_si256(
        _mm256_inserti128_si256(_mm256_castsi128_si256(nibbles), _mm_srli_epi16(nibbles, 4), 1), low4);
    // Byte i takes bit i of the high word: spread the word's bytes eight to a byte, then test each bit.
    const __m256i spread = _mm256_shuffle_epi8(
        _mm256_set1_epi32(int(high)),
        _mm256_setr_epi64x(0x0000000000000000, 0x0101010101010101, 0x0202020202020202, 0x0303030303030303));
    const __m256i set = _mm256_cmpeq_epi8(_mm256_or_si256(spread, _mm256_set1_epi64x(0x7fbfdfeff7fbfdfe)),
                                          _mm256_set1_epi8(-1));
    return _mm256_or_si256(both, _mm256_and_si256(set, _mm256_set1_epi8(0x10)));
}

__attribute__((target("avx2"))) inline __m256i productAvx2(__m256i u, __m256i s) {
    return _mm256_madd_epi16(_mm256_maddubs_epi16(u, s), _mm256_set1_epi16(1));
}

__attribute__((target("avx2,avx512f,avx512vl,avx512vnni"))) inline __m256i productVnni(__m256i u, __m256i s) {
    return _mm256_dpbusd_epi32(_mm256_setzero_si256(), u, s);
}

// One quantized activation row against four stored rows, each read straight through, block by
// block (four rows side by side would read four short runs at once). Unsigned weight bytes
// times signed activations: q5_0 takes its values plus 16 and gives back 16 times the block's
// activation sum; q8_0 moves the weight's sign onto the activation.
#define NEMBIT_DOT_INT8X4(NAME, TARGET, PRODUCT)                                                                  \
    __attribute__((target(TARGET))) void NAME(GgmlType type, const int8_t* values, const float* scales,           \
                                              const int32_t* sums, const uint8_t* const w[4], int64_t blocks,     \
                                              float* y) {                                                         \
        __m256 acc[4] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};  \
        if (type == GgmlType::Q5_0) {                                                                             \
            for (int j = 0; j < 4; ++j) {                                                                         \
                for (int64_t b = 0; b < blocks; ++b) {                                                            \
                    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + b * 32));      \
                    const __m256i offset = _mm256_zextsi128_si256(_mm_cvtsi32_si128(16 * sums[b]));               \
                    const uint8_t* block = w[j] + b * 22;                                                         \
                    const __m256i dot = _mm256_sub_epi32(PRODUCT(q5Unsigned(block), a), offset);                   \
                    acc[j] = _mm256_fmadd_ps(_mm256_cvtepi32_ps(dot), _mm256_set1_ps(blockScale(block) * scales[b]), \
                                             acc[j]);                                                             \
                }                                                                                                 \
            }                                                                                                     \
        } else {                                                                                                  \
            for (int j = 0; j < 4; ++j) {                                                                         \
                for (int64_t b = 0; b < blocks; ++b) {                                                            \
                    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + b * 32));      \
                    const uint8_t* block = w[j] + b * 34;                                                         \
                    const __m256i q = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 2));            \
                    const __m256i dot = PRODUCT(_mm256_sign_epi8(q, q), _mm256_sign_epi8(a, q));                   \
                    acc[j] = _mm256_fmadd_ps(_mm256_cvtepi32_ps(dot), _mm256_set1_ps(blockScale(block) * scales[b]), \
                                             acc[j]);                                                             \
                }                                                                                                 \
            }                                                                                                     \
        }                                                                                                         \
        hsum4(acc[0], acc[1], acc[2], acc[3], y);                                                                 \
    }

NEMBIT_DOT_INT8X4(dotInt8x4Avx2, "avx2,fma,f16c", productAvx2)
NEMBIT_DOT_INT8X4(dotInt8x4Vnni, "avx2,fma,f16c,avx512f,avx512vl,avx512vnni", productVnni)
#undef NEMBIT_DOT_INT8X4

#define NEMBIT_VNNI512 "avx512f,avx512bw,avx512vl,avx512vnni,avx512vbmi,avx512bitalg,avx2,fma,f16c"

// Four q5_0 blocks (88 bytes) are read as two overlapping 64-byte windows, bytes 0-63 and 24-87,
// so nothing past the four is touched; these are a byte's index into the pair of windows.
constexpr uint8_t quadByte(int at) { return uint8_t(at < 64 ? at : 64 + at - 24); }

template <class T, class F> constexpr std::array<T, 64> table(F f) {
    std::array<T, 64> out{};
    for (int j = 0; j < 64; ++j)
        out[size_t(j)] = T(f(j));
    return out;
}

// Byte j of the four blocks' nibble bytes (16 to a block); each 64-bit word j/8 of the high words
// (a block's high word twice, so a block's 16 bytes take bits 0-15 or 16-31 of it); the bit a low
// and a high nibble takes; the scales, four float lanes to a block (as words of the windows).
alignas(64) constexpr auto kQ5QuadNibbles = table<uint8_t>([](int j) { return quadByte(22 * (j / 16) + 6 + j % 16); });
alignas(64) constexpr auto kQ5QuadHighWords = table<uint8_t>([](int j) { return quadByte(22 * (j / 16) + 2 + j % 4); });
alignas(64) constexpr auto kQ5QuadLowBits = table<uint8_t>([](int j) { return j % 16; });
alignas(64) constexpr auto kQ5QuadHighBits = table<uint8_t>([](int j) { return 16 + j % 16; });
alignas(64) constexpr auto kQ5QuadScales = table<uint16_t>([](int j) {
    const int at = 22 * ((j % 16) / 4);
    return at < 64 ? at / 2 : 32 + (at - 24) / 2;
});

// acc plus one stored row's four q5_0 blocks at `block` times their activations, laid out as the
// four blocks' first halves, then their second halves: the weights go in as unsigned bytes 0..31
// (the stored value plus 16), and each block's sum starts from `start`. Lane group k is block k.
__attribute__((target(NEMBIT_VNNI512))) inline __m512 q5QuadDot(const uint8_t* block, __m512i start, __m512i low,
                                                                 __m512i high, __m512 activationScales, __m512 acc) {
    const __m512i first = _mm512_loadu_si512(block), second = _mm512_loadu_si512(block + 24);
    const __m512i nibbles = _mm512_permutex2var_epi8(first, _mm512_load_si512(kQ5QuadNibbles.data()), second);
    const __m512i words = _mm512_permutex2var_epi8(first, _mm512_load_si512(kQ5QuadHighWords.data()), second);
    const __m512i mask = _mm512_set1_epi8(0x0f), sixteen = _mm512_set1_epi8(0x10);
    __m512i lows = _mm512_and_si512(nibbles, mask), highs = _mm512_and_si512(_mm512_srli_epi16(nibbles, 4), mask);
    lows = _mm512_mask_add_epi8(lows, _mm512_bitshuffle_epi64_mask(words, _mm512_load_si512(kQ5QuadLowBits.data())),
                                lows, sixteen);
    highs = _mm512_mask_add_epi8(
        highs, _mm512_bitshuffle_epi64_mask(words, _mm512_load_si512(kQ5QuadHighBits.data())), highs, sixteen);
    const __m512i dot = _mm512_dpbusd_epi32(_mm512_dpbusd_epi32(start, lows, low), highs, high);
    const __m512 weightScales = _mm512_cvtph_ps(
        _mm512_castsi512_si256(_mm512_permutex2var_epi16(first, _mm512_load_si512(kQ5QuadScales.data()), second)));
    return _mm512_fmadd_ps(_mm512_cvtepi32_ps(dot), _mm512_mul_ps(weightScales, activationScales), acc);
}

// Two q8_0 blocks as 64 unsigned bytes: each value plus 128.
__attribute__((target(NEMBIT_VNNI512))) inline __m512i q8PairUnsigned(const uint8_t* block) {
    const __m512i values =
        _mm512_inserti64x4(_mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 2))),
                           _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 36)), 1);
    return _mm512_xor_si512(values, _mm512_set1_epi8(char(0x80)));
}

// The scales of two blocks `next` bytes apart, eight lanes each.
__attribute__((target(NEMBIT_VNNI512))) inline __m512 scalePair(const uint8_t* block, int64_t next) {
    uint16_t first, second;
    std::memcpy(&first, block, 2);
    std::memcpy(&second, block + next, 2);
    return _mm512_cvtph_ps(_mm256_inserti128_si256(_mm256_castsi128_si256(_mm_set1_epi16(short(first))),
                                                   _mm_set1_epi16(short(second)), 1));
}

// The same for two q8_0 blocks.
__attribute__((target(NEMBIT_VNNI512))) inline __m512 q8PairDot(const uint8_t* block, __m512i start, __m512i a,
                                                                 __m512 activationScales, __m512 acc) {
    const __m512i dot = _mm512_dpbusd_epi32(start, q8PairUnsigned(block), a);
    return _mm512_fmadd_ps(_mm512_cvtepi32_ps(dot), _mm512_mul_ps(scalePair(block, 34), activationScales), acc);
}

// The four sums of a0..a3 at once: pairs of rows interleaved and added, then the pairs of pairs,
// then the four 128-bit lanes.
__attribute__((target("avx512f,avx2,fma"))) inline void hsum4x512(__m512 a0, __m512 a1, __m512 a2, __m512 a3, float* y) {
    const __m512 s01 = _mm512_add_ps(_mm512_unpacklo_ps(a0, a1), _mm512_unpackhi_ps(a0, a1));
    const __m512 s23 = _mm512_add_ps(_mm512_unpacklo_ps(a2, a3), _mm512_unpackhi_ps(a2, a3));
    const __m512 all = _mm512_add_ps(_mm512_castpd_ps(_mm512_unpacklo_pd(_mm512_castps_pd(s01), _mm512_castps_pd(s23))),
                                     _mm512_castpd_ps(_mm512_unpackhi_pd(_mm512_castps_pd(s01), _mm512_castps_pd(s23))));
    const __m256 half = _mm256_add_ps(_mm512_castps512_ps256(all),
                                      _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(all), 1)));
    _mm_storeu_ps(y, _mm_add_ps(_mm256_castps256_ps128(half), _mm256_extractf128_ps(half, 1)));
}

// The same for a single block, in the lower half.
template <bool Five>
__attribute__((target(NEMBIT_VNNI512))) inline __m512 singleDot(const uint8_t* block, __m512i start, __m512i a,
                                                                 float activationScale, __m512 acc) {
    const __m256i u = Five ? q5Unsigned(block)
                           : _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 2)),
                                              _mm256_set1_epi8(char(0x80)));
    const __m512i dot = _mm512_dpbusd_epi32(start, _mm512_zextsi256_si512(u), a);
    return _mm512_fmadd_ps(_mm512_cvtepi32_ps(dot), _mm512_set1_ps(blockScale(block) * activationScale), acc);
}

// The activations of q5_0 rows: every run of four whole blocks holds the four blocks' first halves,
// then their second halves, as q5QuadDot takes them; blocks after the last run keep their order.
__attribute__((target(NEMBIT_VNNI512))) void quantizeInt8Vnni512(GgmlType type, const float* x, int64_t n,
                                                                  int8_t* values, float* scales, int32_t* sums) {
    quantizeInt8Avx2(type, x, n, values, scales, sums);
    if (type != GgmlType::Q5_0)
        return;
    const __m512i firstHalves = _mm512_setr_epi64(0, 1, 4, 5, 8, 9, 12, 13);
    const __m512i secondHalves = _mm512_setr_epi64(2, 3, 6, 7, 10, 11, 14, 15);
    for (int64_t b = 0; b + 4 <= n / 32; b += 4) {
        int8_t* run = values + b * 32;
        const __m512i a = _mm512_loadu_si512(run), c = _mm512_loadu_si512(run + 64);
        _mm512_storeu_si512(run, _mm512_permutex2var_epi64(a, firstHalves, c));
        _mm512_storeu_si512(run + 64, _mm512_permutex2var_epi64(a, secondHalves, c));
    }
}

// Four stored rows against one quantized activation row: q5_0 four blocks to a step, q8_0 two. The
// weights go in unsigned (q5_0 plus 16, q8_0 plus 128); each block's sum starts from minus that
// offset times its activations' sum, so the integer product comes out exact.
template <bool Five>
__attribute__((target(NEMBIT_VNNI512))) inline void dotInt8x4Vnni512Of(const int8_t* values, const float* scales,
                                                                        const int32_t* sums, const uint8_t* const w[4],
                                                                        int64_t blocks, float* y) {
    constexpr int64_t kBlockBytes = Five ? 22 : 34;
    constexpr int kOffsetShift = Five ? 4 : 7;
    const uint8_t *w0 = w[0], *w1 = w[1], *w2 = w[2], *w3 = w[3];
    __m512 acc0 = _mm512_setzero_ps(), acc1 = acc0, acc2 = acc0, acc3 = acc0;
    int64_t b = 0;
    if constexpr (Five) {
        const __m512i spread = _mm512_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3);
        for (; b + 4 <= blocks; b += 4) {
            const __m512i low = _mm512_loadu_si512(values + b * 32), high = _mm512_loadu_si512(values + b * 32 + 64);
            const __m512i start = _mm512_sub_epi32(
                _mm512_setzero_si512(), _mm512_slli_epi32(_mm512_maskz_expandloadu_epi32(0x1111, sums + b), kOffsetShift));
            const __m512 activationScales =
                _mm512_permutexvar_ps(spread, _mm512_castps128_ps512(_mm_loadu_ps(scales + b)));
            const int64_t at = b * kBlockBytes;
            acc0 = q5QuadDot(w0 + at, start, low, high, activationScales, acc0);
            acc1 = q5QuadDot(w1 + at, start, low, high, activationScales, acc1);
            acc2 = q5QuadDot(w2 + at, start, low, high, activationScales, acc2);
            acc3 = q5QuadDot(w3 + at, start, low, high, activationScales, acc3);
        }
    } else {
        for (; b + 2 <= blocks; b += 2) {
            const __m512i a = _mm512_loadu_si512(values + b * 32);
            const __m512i start = _mm512_sub_epi32(
                _mm512_setzero_si512(), _mm512_slli_epi32(_mm512_maskz_expandloadu_epi32(0x0101, sums + b), kOffsetShift));
            const __m512 activationScales =
                _mm512_castpd_ps(_mm512_insertf64x4(_mm512_castps_pd(_mm512_set1_ps(scales[b])),
                                                    _mm256_castps_pd(_mm256_set1_ps(scales[b + 1])), 1));
            const int64_t at = b * kBlockBytes;
            acc0 = q8PairDot(w0 + at, start, a, activationScales, acc0);
            acc1 = q8PairDot(w1 + at, start, a, activationScales, acc1);
            acc2 = q8PairDot(w2 + at, start, a, activationScales, acc2);
            acc3 = q8PairDot(w3 + at, start, a, activationScales, acc3);
        }
    }
    for (; b < blocks; ++b) { // blocks after the last whole step, one at a time in the lower half
        const __m512i a = _mm512_zextsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + b * 32)));
        const __m512i start = _mm512_maskz_set1_epi32(0x0001, -(sums[b] << kOffsetShift));
        const int64_t at = b * kBlockBytes;
        const float scale = scales[b];
        acc0 = singleDot<Five>(w0 + at, start, a, scale, acc0);
        acc1 = singleDot<Five>(w1 + at, start, a, scale, acc1);
        acc2 = singleDot<Five>(w2 + at, start, a, scale, acc2);
        acc3 = singleDot<Five>(w3 + at, start, a, scale, acc3);
    }
    hsum4x512(acc0, acc1, acc2, acc3, y);
}

__attribute__((target(NEMBIT_VNNI512))) void dotInt8x4Vnni512(GgmlType type, const int8_t* values, const float* scales,
                                                               const int32_t* sums, const uint8_t* const w[4],
                                                               int64_t blocks, float* y) {
    if (type == GgmlType::Q5_0)
        dotInt8x4Vnni512Of<true>(values, scales, sums, w, blocks, y);
    else
        dotInt8x4Vnni512Of<false>(values, scales, sums, w, blocks, y);
}

// Sixteen weights of a stored f16 row, as floats, starting at element i.
__attribute__((target("avx512f,avx2,fma,f16c"))) inline __m512 halves16At(const uint8_t* row, int64_t i) {
    return _mm512_cvtph_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 2 * i)));
}

// f16 rows sixteen weights to a step, each converted as it is loaded; other types as the AVX2 set
// takes them. A short last step is padded with zeros, as there.
__attribute__((target("avx512f,avx2,fma,f16c"))) void dotStored1x4Avx512(GgmlType type, const float* x,
                                                                        const uint8_t* const w[4], int64_t n,
                                                                        float* y) {
    if (type != GgmlType::F16) {
        dotStored1x4Avx2(type, x, w, n, y);
        return;
    }
    __m512 a0 = _mm512_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
    int64_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m512 u = _mm512_loadu_ps(x + i);
        a0 = _mm512_fmadd_ps(u, halves16At(w[0], i), a0);
        a1 = _mm512_fmadd_ps(u, halves16At(w[1], i), a1);
        a2 = _mm512_fmadd_ps(u, halves16At(w[2], i), a2);
        a3 = _mm512_fmadd_ps(u, halves16At(w[3], i), a3);
    }
    if (i < n) {
        const __mmask16 part = __mmask16((1u << (n - i)) - 1);
        const __m512 last = _mm512_maskz_loadu_ps(part, x + i);
        uint16_t v[4][16] = {};
        for (int j = 0; j < 4; ++j)
            std::memcpy(v[j], w[j] + 2 * i, size_t(n - i) * 2);
        a0 = _mm512_fmadd_ps(last, halves16At(reinterpret_cast<const uint8_t*>(v[0]), 0), a0);
        a1 = _mm512_fmadd_ps(last, halves16At(reinterpret_cast<const uint8_t*>(v[1]), 0), a1);
        a2 = _mm512_fmadd_ps(last, halves16At(reinterpret_cast<const uint8_t*>(v[2]), 0), a2);
        a3 = _mm512_fmadd_ps(last, halves16At(reinterpret_cast<const uint8_t*>(v[3]), 0), a3);
    }
    hsum4x512(a0, a1, a2, a3, y);
}

__attribute__((target("avx512f,avx2,fma"))) inline float hsum512(__m512 v) {
    // Adds the upper half onto the lower one, then sums eight lanes.
    return hsum(_mm512_castps512_ps256(_mm512_add_ps(v, _mm512_shuffle_f32x4(v, v, 0x4e))));
}

__attribute__((target("avx512f,avx2,fma"))) void dot2x4Avx512(const float* x0, const float* x1, const float* const w[4],
                                                      int64_t n, float* y) {
    __m512 a0 = _mm512_setzero_ps(), a1 = a0, a2 = a0, a3 = a0, b0 = a0, b1 = a0, b2 = a0, b3 = a0;
    int64_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m512 u = _mm512_loadu_ps(x0 + i), v = _mm512_loadu_ps(x1 + i);
        __m512 w0 = _mm512_loadu_ps(w[0] + i), w1 = _mm512_loadu_ps(w[1] + i);
        __m512 w2 = _mm512_loadu_ps(w[2] + i), w3 = _mm512_loadu_ps(w[3] + i);
        a0 = _mm512_fmadd_ps(u, w0, a0);
        a1 = _mm512_fmadd_ps(u, w1, a1);
        a2 = _mm512_fmadd_ps(u, w2, a2);
        a3 = _mm512_fmadd_ps(u, w3, a3);
        b0 = _mm512_fmadd_ps(v, w0, b0);
        b1 = _mm512_fmadd_ps(v, w1, b1);
        b2 = _mm512_fmadd_ps(v, w2, b2);
        b3 = _mm512_fmadd_ps(v, w3, b3);
    }
    y[0] = hsum512(a0), y[1] = hsum512(a1), y[2] = hsum512(a2), y[3] = hsum512(a3);
    y[4] = hsum512(b0), y[5] = hsum512(b1), y[6] = hsum512(b2), y[7] = hsum512(b3);
    for (; i < n; ++i)
        for (int j = 0; j < 4; ++j) {
            y[j] += x0[i] * w[j][i];
            y[4 + j] += x1[i] * w[j][i];
        }
}

// Sums each row as dot2x4Avx512 does, so that a row gives the same bits whichever of the two takes it.
__attribute__((target("avx512f,avx2,fma"))) void dot1x4Avx512(const float* x, const float* const w[4], int64_t n,
                                                              float* y) {
    __m512 a0 = _mm512_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
    int64_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m512 u = _mm512_loadu_ps(x + i);
        a0 = _mm512_fmadd_ps(u, _mm512_loadu_ps(w[0] + i), a0);
        a1 = _mm512_fmadd_ps(u, _mm512_loadu_ps(w[1] + i), a1);
        a2 = _mm512_fmadd_ps(u, _mm512_loadu_ps(w[2] + i), a2);
        a3 = _mm512_fmadd_ps(u, _mm512_loadu_ps(w[3] + i), a3);
    }
    y[0] = hsum512(a0), y[1] = hsum512(a1), y[2] = hsum512(a2), y[3] = hsum512(a3);
    for (; i < n; ++i)
        for (int j = 0; j < 4; ++j)
            y[j] += x[i] * w[j][i];
}

const WhisperKernels kPortable{"portable",           dot2x4Portable,       dot1x4Portable, halfRowPortable, toHalfRowPortable,
                               nullptr,              quantizeInt8Portable, dotInt8x4Portable, expRowPortable, geluRowPortable};
const WhisperKernels kAvx2{"avx2+fma+f16c",  dot2x4Avx2,       dot1x4Avx2,   halfRowF16c, toHalfRowF16c,
                           dotStored1x4Avx2, quantizeInt8Avx2, dotInt8x4Avx2,  expRowAvx2,  geluRowAvx2};
const WhisperKernels kAvx512{"avx512f+avx2+fma+f16c", dot2x4Avx512,     dot1x4Avx512,   halfRowF16c, toHalfRowF16c,
                             dotStored1x4Avx512,        quantizeInt8Avx2, dotInt8x4Avx2,  expRowAvx2,     geluRowAvx2};
const WhisperKernels kAvx512Vnni{"avx512vnni+avx512f+avx2+fma+f16c", dot2x4Avx512,     dot1x4Avx512,   halfRowF16c, toHalfRowF16c,
                                 dotStored1x4Avx512,               quantizeInt8Avx2, dotInt8x4Vnni,  expRowAvx2, geluRowAvx2};
const WhisperKernels kAvx512Vbmi{"avx512vbmi+bitalg+vnni+avx512f+avx2+fma+f16c",
                                 dot2x4Avx512,
                                 dot1x4Avx512,
                                 halfRowF16c,
                                 toHalfRowF16c,
                                 dotStored1x4Avx512,
                                 quantizeInt8Vnni512,
                                 dotInt8x4Vnni512,
                                 expRowAvx2,
                                 geluRowAvx2};

std::vector<const WhisperKernels*> runnableKernels() {
    __builtin_cpu_init();
    std::vector<const WhisperKernels*> sets{&kPortable};
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma") || !__builtin_cpu_supports("f16c"))
        return sets;
    sets.push_back(&kAvx2);
    if (!__builtin_cpu_supports("avx512f"))
        return sets;
    sets.push_back(&kAvx512);
    if (!__builtin_cpu_supports("avx512vl") || !__builtin_cpu_supports("avx512vnni"))
        return sets;
    sets.push_back(&kAvx512Vnni);
    if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi") &&
        __builtin_cpu_supports("avx512bitalg"))
        sets.push_back(&kAvx512Vbmi);
    return sets;
}

constexpr int64_t kRowBlock = 64; // x rows per task
constexpr int64_t kColBlock = 16; // weight rows per task
constexpr double kTaskWork = WhisperThreadPool::kTaskWork;
constexpr int64_t kTasksPerThread = 4; // the runs a small product is cut into per thread
// Up to this many activation rows (a decoded token and its beams), stored
// rows are read in place rather than converted into a buffer first.
constexpr int64_t kFewRows = 4;

// y[at..] = out + bias[at..] for the n (up to four) of the four sums that are rows; four at once
// when all are, read back as the four floats the kernel stored.
inline void storeFour(const float* out, const float* bias, float* y, int64_t at, int64_t n) {
    if (n >= 4) {
        const __m128 sums = _mm_loadu_ps(out);
        _mm_storeu_ps(y + at, bias ? _mm_add_ps(sums, _mm_loadu_ps(bias + at)) : sums);
        return;
    }
    for (int64_t q = 0; q < n; ++q)
        y[at + q] = out[q] + (bias ? bias[at + q] : 0.0f);
}

// A product over one activation row reads its weights once, so it waits on memory unless the rows
// a few kilobytes on are asked for while these are summed; the hardware's own prefetch does not
// reach that far ahead of four rows read side by side.
struct RowPrefetch {
    const WeightMatrix& w;
    size_t rowBytes;
    int64_t ahead; // rows, about 8 KiB on

    RowPrefetch(const WeightMatrix& w, size_t rowBytes)
        : w(w), rowBytes(rowBytes),
          ahead(std::clamp<int64_t>(int64_t(8192 / std::max<size_t>(rowBytes, 1)) / 4 * 4, 4, 32)) {}
    void after(int64_t row) const {
        const int64_t first = row + ahead, last = std::min(row + ahead + 4, w.rows);
        if (first >= last)
            return;
        if (w.rowStride == rowBytes) { // rows end to end: one run
            const uint8_t* end = w.data + size_t(last) * rowBytes;
            for (const uint8_t* at = w.data + size_t(first) * rowBytes; at < end; at += 64)
                __builtin_prefetch(at);
            return;
        }
        for (int64_t r = first; r < last; ++r)
            for (size_t at = 0; at < rowBytes; at += 64)
                __builtin_prefetch(w.data + size_t(r) * w.rowStride + at);
    }
};

} // namespace

const WhisperKernels& WhisperKernels::best() {
    static const WhisperKernels& chosen = *runnableKernels().back();
    return chosen;
}

std::vector<const WhisperKernels*> WhisperKernels::available() { return runnableKernels(); }

const WhisperKernels& WhisperKernels::portable() { return kPortable; }

void dequantizeRow(const WhisperKernels& k, GgmlType type, const uint8_t* row, float* out, int64_t n) {
    switch (type) {
    case GgmlType::F32:
        std::memcpy(out, row, size_t(n) * 4);
        return;
    case GgmlType::F16:
        k.halfRow(row, out, n);
        return;
    case GgmlType::Q8_0:
        for (int64_t b = 0; b < n / 32; ++b) {
            const uint8_t* block = row + b * 34;
            uint16_t dh;
            std::memcpy(&dh, block, 2);
            float d = halfToFloat(dh);
            const int8_t* q = reinterpret_cast<const int8_t*>(block + 2);
            for (int j = 0; j < 32; ++j)
                out[b * 32 + j] = float(q[j]) * d;
        }
        return;
    case GgmlType::Q5_0:
        for (int64_t b = 0; b < n / 32; ++b) {
            const uint8_t* block = row + b * 22;
            uint16_t dh;
            uint32_t high;
            std::memcpy(&dh, block, 2);
            std::memcpy(&high, block + 2, 4);
            float d = halfToFloat(dh);
            const uint8_t* nib = block + 6;
            float* o = out + b * 32;
            for (int j = 0; j < 16; ++j) {
                int lo = (nib[j] & 0x0f) | int((high >> j) & 1) << 4;
                int hi = (nib[j] >> 4) | int((high >> (j + 16)) & 1) << 4;
                o[j] = float(lo - 16) * d;
                o[j + 16] = float(hi - 16) * d;
            }
        }
        return;
    }
}

void quantizeRowQ8(const float* x, int64_t n, uint8_t* out) {
    for (int64_t b = 0; b < n / 32; ++b) {
        const float* xb = x + b * 32;
        uint8_t* block = out + b * 34;
        float top = 0.0f;
        for (int j = 0; j < 32; ++j)
            top = std::max(top, std::fabs(xb[j]));
        const uint16_t half = floatToHalf(top / 127.0f);
        const float d = halfToFloat(half), inverse = d != 0.0f ? 1.0f / d : 0.0f;
        std::memcpy(block, &half, 2);
        for (int j = 0; j < 32; ++j)
            block[2 + j] = uint8_t(int8_t(std::clamp(std::nearbyint(xb[j] * inverse), -127.0f, 127.0f)));
    }
}

namespace {

// The length of the runs of weight rows that a product of a few activation rows, `work`
// multiply-adds over `rows` weight rows, is cut into: a few runs per thread, each worth more than
// its hand-off, in whole groups of four rows.
int64_t fewRowRun(double work, int64_t rows, int threads) {
    const int64_t tasks = std::clamp<int64_t>(int64_t(work / kTaskWork), 1, int64_t(threads) * kTasksPerThread);
    return ((rows + tasks - 1) / tasks + 3) / 4 * 4;
}

// one(t, thread) for t in [0, tasks): on the pool when `work` multiply-adds are worth handing out.
template <class One> void runTasks(WhisperThreadPool& pool, double work, int64_t tasks, const One& one) {
    if (pool.available() == 1 || work < 2 * kTaskWork) {
        for (int64_t t = 0; t < tasks; ++t)
            one(t, 0);
    } else {
        pool.parallelFor(tasks, one);
    }
}

// Runs task(i0, i1, j0, j1, thread) over activation rows [i0, i1) and weight rows [j0, j1) covering the
// product. A large product is cut into blocks of kRowBlock by kColBlock rows, plenty for every
// thread; one of a few activation rows, a decoded token's, into a few contiguous runs of weight
// rows per thread (so a late thread's share is taken up by the others), each worth more than its
// hand-off. How the work is cut does not change a sum: each output is one kernel's over its rows.
template <class Task>
void share(WhisperThreadPool& pool, int64_t n, const WeightMatrix& w, int64_t rowBlock, const Task& task) {
    const int threads = pool.available();
    const double work = double(n) * double(w.rows) * double(w.cols);
    const int64_t rowBlocks = (n + rowBlock - 1) / rowBlock;
    int64_t run = w.rows;
    if (rowBlocks > 1)
        run = kColBlock;
    else if (threads > 1)
        run = fewRowRun(work, w.rows, threads);
    const int64_t runs = (w.rows + run - 1) / run;
    runTasks(pool, work, rowBlocks * runs, [&](int64_t t, int thread) {
        const int64_t i0 = (t / runs) * rowBlock, j0 = (t % runs) * run;
        task(i0, std::min(n, i0 + rowBlock), j0, std::min(w.rows, j0 + run), thread);
    });
}

// The stored rows of [j0, j1) a group of four at a time: `rows` gets kColBlock of them from j0 on,
// the last group padded with the first row.
int64_t storedRows(const WeightMatrix& w, int64_t j0, int64_t j1, const uint8_t* rows[kColBlock + 3]) {
    const int64_t jn = std::min(kColBlock, j1 - j0);
    for (int64_t j = 0; j < jn; ++j)
        rows[j] = w.data + size_t(j0 + j) * w.rowStride;
    for (int64_t j = jn; j < jn + 3; ++j)
        rows[j] = rows[0];
    return jn;
}

// Activation rows [i0, i1) against weight rows [first, end) read in place, four at a time:
// dot(i, rows, out) gives row i's four sums.
template <class Dot>
void inPlaceRun(const WeightMatrix& w, int64_t i0, int64_t i1, const float* bias, float* y, int64_t ldy, int64_t first,
                int64_t end, const Dot& dot) {
    const RowPrefetch prefetch(w, GgmlModelFile::typeRowBytes(w.type, w.cols));
    const uint8_t* rows[kColBlock + 3];
    float out[4];
    for (int64_t j0 = first; j0 < end; j0 += kColBlock) {
        const int64_t jn = storedRows(w, j0, end, rows);
        for (int64_t i = i0; i < i1; ++i) {
            float* y0 = y + i * ldy;
            for (int64_t j = 0; j < jn; j += 4) {
                if (i == i0)
                    prefetch.after(j0 + j);
                dot(i, rows + j, out);
                storeFour(out, bias, y0, j0 + j, jn - j);
            }
        }
    }
}

void storedRun(const WhisperKernels& k, const float* x, int64_t ldx, int64_t n, const WeightMatrix& w,
               const float* bias, float* y, int64_t ldy, int64_t first, int64_t end) {
    inPlaceRun(w, 0, n, bias, y, ldy, first, end, [&](int64_t i, const uint8_t* const* rows, float* out) {
        k.dotStored1x4(w.type, x + i * ldx, rows, w.cols, out);
    });
}

void matmulStored(WhisperThreadPool& pool, const WhisperKernels& k, const float* x, int64_t ldx, int64_t n,
                  const WeightMatrix& w, const float* bias, float* y, int64_t ldy) {
    // Every activation row in one task: they read the weights once between them.
    share(pool, n, w, std::max<int64_t>(n, 1), [&](int64_t, int64_t, int64_t first, int64_t end, int) {
        storedRun(k, x, ldx, n, w, bias, y, ldy, first, end);
    });
}

// Activation rows quantized once for integer products against rows of one quantized type.
struct Int8Rows {
    int64_t cols = 0, blocks = 0;
    std::vector<int8_t> values;
    std::vector<float> scales;
    std::vector<int32_t> sums;

    Int8Rows(const WhisperKernels& k, GgmlType type, const float* x, int64_t ldx, int64_t n, int64_t cols)
        : cols(cols), blocks(cols / 32), values(size_t(n * cols)), scales(size_t(n * blocks)), sums(size_t(n * blocks)) {
        for (int64_t i = 0; i < n; ++i)
            k.quantizeInt8(type, x + i * ldx, cols, values.data() + i * cols, scales.data() + i * blocks,
                           sums.data() + i * blocks);
    }
};

void int8Run(const WhisperKernels& k, const Int8Rows& a, int64_t i0, int64_t i1, const WeightMatrix& w,
             const float* bias, float* y, int64_t ldy, int64_t first, int64_t end) {
    inPlaceRun(w, i0, i1, bias, y, ldy, first, end, [&](int64_t i, const uint8_t* const* rows, float* out) {
        k.dotInt8x4(w.type, a.values.data() + i * a.cols, a.scales.data() + i * a.blocks, a.sums.data() + i * a.blocks,
                    rows, a.blocks, out);
    });
}

// Each activation row is quantized once; the weights are read in place by every row, which for
// a decoded token (one row) is the one pass over them the product is bound by.
void matmulInt8(WhisperThreadPool& pool, const WhisperKernels& k, const float* x, int64_t ldx, int64_t n,
                const WeightMatrix& w, const float* bias, float* y, int64_t ldy) {
    const Int8Rows a(k, w.type, x, ldx, n, w.cols);
    share(pool, n, w, kRowBlock, [&](int64_t i0, int64_t i1, int64_t first, int64_t end, int) {
        int8Run(k, a, i0, i1, w, bias, y, ldy, first, end);
    });
}

bool quantized(GgmlType type) { return type == GgmlType::Q5_0 || type == GgmlType::Q8_0; }

} // namespace

void matmulEachRow(WhisperThreadPool& pool, const WhisperKernels& k, const float* x, int64_t ldx, int64_t n,
                   const WeightMatrix& w, const float* bias, float* y, int64_t ldy) {
    if (k.dotStored1x4)
        matmulStored(pool, k, x, ldx, n, w, bias, y, ldy);
    else // the plain loops sum a row alike alone or in a pair
        matmul(pool, k, x, ldx, n, w, bias, y, ldy);
}

void matmul(WhisperThreadPool& pool, const WhisperKernels& k, const float* x, int64_t ldx, int64_t n,
            const WeightMatrix& w, const float* bias, float* y, int64_t ldy, Activations activations) {
    if (activations == Activations::Int8 && quantized(w.type)) {
        matmulInt8(pool, k, x, ldx, n, w, bias, y, ldy);
        return;
    }
    const int64_t cols = w.cols;
    const bool direct = w.type == GgmlType::F32 && w.rowStride % 4 == 0 &&
                        reinterpret_cast<uintptr_t>(w.data) % 4 == 0;
    if (!direct && k.dotStored1x4 && n <= kFewRows) {
        matmulStored(pool, k, x, ldx, n, w, bias, y, ldy);
        return;
    }
    // Rows that are not plain floats are converted kColBlock at a time into the thread's buffer.
    const auto scratch =
        std::make_unique_for_overwrite<float[]>(direct ? 0 : size_t(pool.available()) * size_t(kColBlock * cols));
    share(pool, n, w, kRowBlock, [&](int64_t i0, int64_t i1, int64_t first, int64_t end, int thread) {
        const float* rows[kColBlock + 3];
        float* buffer = direct ? nullptr : scratch.get() + size_t(thread) * size_t(kColBlock * cols);
        float out[8];
        for (int64_t j0 = first; j0 < end; j0 += kColBlock) {
            const int64_t jn = std::min(kColBlock, end - j0);
            for (int64_t j = 0; j < jn; ++j) {
                const uint8_t* src = w.data + size_t(j0 + j) * w.rowStride;
                if (direct) {
                    rows[j] = reinterpret_cast<const float*>(src);
                } else {
                    dequantizeRow(k, w.type, src, buffer + j * cols, cols);
                    rows[j] = buffer + j * cols;
                }
            }
            for (int64_t j = jn; j < jn + 3; ++j)
                rows[j] = rows[0]; // pads the last group of four
            int64_t i = i0;
            for (; i + 2 <= i1; i += 2) {
                const float* x0 = x + i * ldx;
                float* y0 = y + i * ldy;
                for (int64_t j = 0; j < jn; j += 4) {
                    k.dot2x4(x0, x0 + ldx, rows + j, cols, out);
                    for (int64_t q = 0; q < 4 && j + q < jn; ++q) {
                        float b = bias ? bias[j0 + j + q] : 0.0f;
                        y0[j0 + j + q] = out[q] + b;
                        y0[ldy + j0 + j + q] = out[4 + q] + b;
                    }
                }
            }
            for (; i < i1; ++i) {
                const float* x0 = x + i * ldx;
                float* y0 = y + i * ldy;
                for (int64_t j = 0; j < jn; j += 4) {
                    k.dot1x4(x0, rows + j, cols, out);
                    storeFour(out, bias, y0, j0 + j, jn - j);
                }
            }
        }
    });
}

void matmulSeveral(WhisperThreadPool& pool, const WhisperKernels& k, const float* x, int64_t ldx, int64_t n,
                   std::span<const ProductInto> products, Activations activations) {
    if (products.empty())
        return;
    const WeightMatrix& first = products.front().w;
    const bool int8 = activations == Activations::Int8 && quantized(first.type);
    // Only the products a few rows take against rows in place are joined: the others are cut by
    // their activation rows anyway.
    bool joined = n <= kFewRows && (int8 || (k.dotStored1x4 && first.type != GgmlType::F32));
    for (const ProductInto& p : products)
        joined = joined && p.w.type == first.type && p.w.cols == first.cols;
    if (!joined) {
        for (const ProductInto& p : products)
            matmul(pool, k, x, ldx, n, p.w, p.bias, p.y, p.ldy, activations);
        return;
    }
    double work = 0;
    int64_t rows = 0;
    for (const ProductInto& p : products) {
        work += double(n) * double(p.w.rows) * double(p.w.cols);
        rows += p.w.rows;
    }
    // Runs of about equal length over all the products, as one product's are.
    const int64_t run = fewRowRun(work, rows, pool.available());
    struct Run {
        const ProductInto* p;
        int64_t first, end;
    };
    std::vector<Run> runs;
    for (const ProductInto& p : products)
        for (int64_t j0 = 0; j0 < p.w.rows; j0 += run)
            runs.push_back({&p, j0, std::min(p.w.rows, j0 + run)});
    std::optional<Int8Rows> a;
    if (int8)
        a.emplace(k, first.type, x, ldx, n, first.cols);
    runTasks(pool, work, int64_t(runs.size()), [&](int64_t t, int) {
        const Run& r = runs[size_t(t)];
        if (a)
            int8Run(k, *a, 0, n, r.p->w, r.p->bias, r.p->y, r.p->ldy, r.first, r.end);
        else
            storedRun(k, x, ldx, n, r.p->w, r.p->bias, r.p->y, r.p->ldy, r.first, r.end);
    });
}

} // namespace nembit
