#include "WhisperReference.h"

#include "platform/speech/whisper/WhisperKernels.h"
#include "platform/speech/whisper/WhisperThreadPool.h"
#include "support/WhisperModelWriter.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace nembit {
namespace {

struct Product {
    GgmlType type;
    int n, m, k;
    std::vector<float> x, bias;
    std::string rows; // one byte of offset, then the stored rows
    WeightMatrix w() const {
        return {type, reinterpret_cast<const uint8_t*>(rows.data()) + 1, m, k, GgmlModelFile::typeRowBytes(type, k)};
    }
};

Product randomProduct(std::mt19937& random, GgmlType type, int n, int m, int k) {
    std::normal_distribution<float> normal(0.0f, 1.0f);
    Product p{type, n, m, k, std::vector<float>(size_t(n * k)), std::vector<float>(size_t(m)), std::string(1, '\0')};
    for (float& v : p.x)
        v = normal(random);
    for (float& v : p.bias)
        v = normal(random);
    for (int r = 0; r < m; ++r) {
        std::vector<float> values(static_cast<size_t>(k));
        for (float& v : values)
            v = normal(random);
        p.rows += test::encodeRow(type, values);
    }
    return p;
}

std::vector<float> product(const Product& p, WhisperThreadPool& pool, const WhisperKernels& kernels,
                           Activations activations) {
    std::vector<float> y(size_t(p.n * p.m));
    matmul(pool, kernels, p.x.data(), p.k, p.n, p.w(), p.bias.data(), y.data(), p.m, activations);
    return y;
}

// The same product with the plain loops on one thread and with each SIMD kernel set the CPU can run
// on four, for every stored type, odd sizes included, the weight rows at odd byte offsets as in a
// mapped file.
TEST(WhisperKernelsTest, SimdKernelsOnThePoolAgreeWithThePlainLoops) {
    std::mt19937 random(3);
    WhisperThreadPool one(1), four(4);
    for (GgmlType type : {GgmlType::F32, GgmlType::F16, GgmlType::Q8_0, GgmlType::Q5_0}) {
        for (auto [n, m, k] : {std::tuple{1, 37, 64}, {7, 130, 96}, {130, 21, 160}, {3, 5, 1024}}) {
            if (type == GgmlType::F32 || type == GgmlType::F16)
                k += 3; // rows of any length
            Product p = randomProduct(random, type, n, m, k);
            for (Activations activations : {Activations::Float, Activations::Int8}) {
                const auto plain = product(p, one, WhisperKernels::portable(), activations);
                for (const WhisperKernels* kernels : WhisperKernels::available())
                    EXPECT_LE(test::compare(product(p, four, *kernels, activations), plain).relL2, 1e-5)
                        << kernels->name << " differs for type " << int(type) << " at " << n << "x" << m << "x" << k
                        << (activations == Activations::Int8 ? " with 8-bit activations" : "");
            }
        }
    }
}

// 8-bit activation blocks cost the product about what 8-bit weights do, whatever the activations
// hold: blocks of zeros, one large value among small ones, values that round to the block's edge.
TEST(WhisperKernelsTest, EightBitActivationsStayCloseToTheFloatProduct) {
    std::mt19937 random(5);
    WhisperThreadPool one(1);
    for (GgmlType type : {GgmlType::Q8_0, GgmlType::Q5_0}) {
        for (const char* shape : {"normal", "zero blocks", "one spike", "edges"}) {
            Product p = randomProduct(random, type, 5, 40, 256);
            for (size_t i = 0; i < p.x.size(); ++i) {
                if (shape == std::string("zero blocks") && (i / 32) % 2 == 0)
                    p.x[i] = 0.0f;
                if (shape == std::string("one spike"))
                    p.x[i] = i % 32 == 7 ? 40.0f : 0.01f * p.x[i];
                if (shape == std::string("edges"))
                    p.x[i] = i % 2 ? 1.0f : -1.0f;
            }
            const auto exact = product(p, one, WhisperKernels::portable(), Activations::Float);
            for (const WhisperKernels* kernels : WhisperKernels::available())
                EXPECT_LE(test::compare(product(p, one, *kernels, Activations::Int8), exact).relL2, 1e-2)
                    << kernels->name << " with 8-bit activations, type " << int(type) << ", " << shape;
        }
    }
}

// The decoder's caches are f16 rows whose products must not depend on how many positions they hold:
// each kernel set's one-row-at-a-time product agrees with the plain loops, and a row longer only by
// zeros gives the same bits, so a batch of tokens decodes as they do one at a time.
TEST(WhisperKernelsTest, RowByRowProductsOverCachesDoNotDependOnTheirLength) {
    std::mt19937 random(7);
    WhisperThreadPool four(4);
    for (GgmlType type : {GgmlType::F32, GgmlType::F16}) {
        for (auto [n, m, k] : {std::tuple{1, 9, 13}, {3, 64, 64}, {6, 17, 1501}}) {
            Product p = randomProduct(random, type, n, m, k);
            Product longer = randomProduct(random, type, n, m, k + 11);
            const size_t rowBytes = GgmlModelFile::typeRowBytes(type, k), longerBytes = GgmlModelFile::typeRowBytes(type, k + 11);
            for (int r = 0; r < m; ++r) {
                longer.rows.replace(1 + r * longerBytes, rowBytes, p.rows, 1 + r * rowBytes, rowBytes);
                for (int i = 0; i < n; ++i)
                    for (int c = 0; c < k + 11; ++c)
                        longer.x[size_t(i * (k + 11) + c)] = c < k ? p.x[size_t(i * k + c)] : 0.0f;
            }
            longer.bias = p.bias;
            const auto plain = product(p, four, WhisperKernels::portable(), Activations::Float);
            for (const WhisperKernels* kernels : WhisperKernels::available()) {
                std::vector<float> y(size_t(n * m)), z(size_t(n * m));
                matmulEachRow(four, *kernels, p.x.data(), k, n, p.w(), p.bias.data(), y.data(), m);
                matmulEachRow(four, *kernels, longer.x.data(), k + 11, n, longer.w(), longer.bias.data(), z.data(), m);
                EXPECT_LE(test::compare(y, plain).relL2, 1e-5) << kernels->name << ", type " << int(type) << ", k " << k;
                EXPECT_EQ(y, z) << kernels->name << ", type " << int(type) << ", k " << k << " and zeros after it";
            }
        }
    }
}

// Products of one token's activations taken together give each output the bits it has alone,
// whatever the threads, the kernel set and the stored type, for the few rows that share a hand-off
// and for the many that do not; mixed types and lengths are taken one by one.
TEST(WhisperKernelsTest, ProductsTakenTogetherHaveTheBitsEachHasAlone) {
    std::mt19937 random(13);
    WhisperThreadPool one(1), eight(8);
    for (GgmlType type : {GgmlType::F32, GgmlType::F16, GgmlType::Q8_0, GgmlType::Q5_0}) {
        for (int n : {1, 3, 9}) {
            const Product a = randomProduct(random, type, n, 256, 512);
            Product b = randomProduct(random, type, n, 37, 512), c = randomProduct(random, type, n, 100, 512);
            Product mixed = randomProduct(random, type == GgmlType::F16 ? GgmlType::Q8_0 : GgmlType::F16, n, 40, 512);
            b.x = c.x = mixed.x = a.x; // one token's activations
            for (const WhisperKernels* kernels : WhisperKernels::available()) {
                for (Activations activations : {Activations::Float, Activations::Int8}) {
                    for (const auto& group : {std::vector<const Product*>{&a, &b, &c}, std::vector<const Product*>{&a, &mixed}}) {
                        std::vector<std::vector<float>> alone, together;
                        std::vector<ProductInto> into;
                        for (const Product* p : group) {
                            alone.push_back(product(*p, one, *kernels, activations));
                            together.emplace_back(size_t(n * p->m), -1.0f);
                        }
                        std::vector<WeightMatrix> weights;
                        for (const Product* p : group)
                            weights.push_back(p->w());
                        for (size_t i = 0; i < group.size(); ++i)
                            into.push_back({weights[i], group[i]->bias.data(), together[i].data(), group[i]->m});
                        for (WhisperThreadPool* pool : {&one, &eight}) {
                            matmulSeveral(*pool, *kernels, a.x.data(), 512, n, into, activations);
                            for (size_t i = 0; i < group.size(); ++i)
                                EXPECT_EQ(together[i], alone[i])
                                    << kernels->name << ", type " << int(group[i]->type) << ", product " << i << ", "
                                    << n << " rows on " << pool->threads() << " threads"
                                    << (activations == Activations::Int8 ? " with 8-bit activations" : "");
                        }
                    }
                }
            }
        }
    }
}

// Caches are written through each set's conversion to f16, which must round as the plain one does:
// ties to even, subnormals, values past the largest half, infinities.
TEST(WhisperKernelsTest, EachSetConvertsToHalvesAsThePlainConversionDoes) {
    std::vector<float> values{0.0f, -0.0f, 1.0f, -2.5f, 65504.0f, 65520.0f, 1e9f, -1e9f, 6.1e-5f, 3e-7f, -5.96e-8f, 2e-8f,
                              1.00048828125f, 1.00146484375f, std::numeric_limits<float>::infinity(), 0.1f, -0.3f};
    std::mt19937 random(9);
    std::normal_distribution<float> normal(0.0f, 3.0f);
    for (int i = 0; i < 40; ++i)
        values.push_back(normal(random));
    std::vector<uint16_t> expected;
    for (float v : values)
        expected.push_back(floatToHalf(v));
    for (const WhisperKernels* kernels : WhisperKernels::available()) {
        std::vector<uint16_t> halves(values.size());
        kernels->toHalfRow(values.data(), halves.data(), int64_t(values.size()));
        EXPECT_EQ(halves, expected) << kernels->name;
    }
}

// Softmax numerators and GELU from each set stay within float rounding of the plain functions, over
// the range attention scores and activations take (large negative scores underflow to nothing), and
// a score comes out with the same bits however long its row is, as a batch of tokens needs.
TEST(WhisperKernelsTest, EachSetsExponentialsAndGeluFollowThePlainFunctions) {
    std::mt19937 random(13);
    std::normal_distribution<float> normal(0.0f, 4.0f);
    std::vector<float> scores{0.0f, -0.5f, 3.0f, -200.0f, -1e30f, 87.0f, 1e-8f};
    for (int i = 0; i < 93; ++i)
        scores.push_back(normal(random));
    const float scale = 0.125f;
    for (const WhisperKernels* kernels : WhisperKernels::available()) {
        std::vector<float> row = scores;
        const float sum = kernels->expRow(row.data(), int64_t(row.size()), scale);
        const float top = *std::max_element(scores.begin(), scores.end()) * scale;
        double expectedSum = 0;
        for (size_t i = 0; i < row.size(); ++i) {
            const float expected = std::exp(scores[i] * scale - top);
            expectedSum += expected;
            EXPECT_NEAR(row[i], expected, 1e-6f * expected + 1e-30f) << kernels->name << " at " << scores[i];
        }
        EXPECT_NEAR(sum, expectedSum, 1e-5 * expectedSum) << kernels->name;
        for (int64_t n : {1, 7, 8, 9, 31}) { // the same first scores under the same largest one
            std::vector<float> shorter(scores.begin(), scores.begin() + n);
            shorter.push_back(87.0f);
            kernels->expRow(shorter.data(), n + 1, scale);
            std::vector<float> longer(scores.begin(), scores.begin() + n);
            longer.push_back(87.0f);
            longer.insert(longer.end(), 13, -1.0f);
            kernels->expRow(longer.data(), int64_t(longer.size()), scale);
            EXPECT_TRUE(std::equal(shorter.begin(), shorter.end(), longer.begin())) << kernels->name << ", " << n;
        }

        std::vector<float> x{0.0f, -0.0f, 1.0f, -1.0f, 12.0f, -12.0f, 1e-4f, 60.0f, -60.0f};
        for (int i = 0; i < 40; ++i)
            x.push_back(normal(random));
        std::vector<float> gelu = x;
        kernels->geluRow(gelu.data(), int64_t(gelu.size()));
        for (size_t i = 0; i < x.size(); ++i) {
            const float v = x[i];
            const float expected = 0.5f * v * (1.0f + std::tanh(0.7978845608f * (v + 0.044715f * v * v * v)));
            EXPECT_NEAR(gelu[i], expected, 1e-6f * std::fabs(v) + 1e-7f) << kernels->name << " at " << v;
        }
    }
}

// A mapped model file can end with the last row of a matrix: every kernel set reads a product's rows
// and nothing past them, here with an unreadable page right after the last row.
TEST(WhisperKernelsTest, ProductsReadNothingPastTheLastRow) {
    const size_t page = size_t(::sysconf(_SC_PAGESIZE)), readable = 4 * page; // the largest rows fit
    void* mapped = ::mmap(nullptr, readable + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    auto* bytes = static_cast<uint8_t*>(mapped);
    ASSERT_EQ(::mprotect(bytes + readable, page, PROT_NONE), 0);
    std::mt19937 random(11);
    WhisperThreadPool one(1);
    for (GgmlType type : {GgmlType::F32, GgmlType::F16, GgmlType::Q8_0, GgmlType::Q5_0}) {
        for (int k : {64, 160, 512}) {
            Product p = randomProduct(random, type, 2, 5, k);
            const std::string rows = p.rows.substr(1);
            ASSERT_LE(rows.size(), readable);
            uint8_t* at = bytes + readable - rows.size();
            std::memcpy(at, rows.data(), rows.size());
            const WeightMatrix w{type, at, 5, k, GgmlModelFile::typeRowBytes(type, k)};
            for (Activations activations : {Activations::Float, Activations::Int8}) {
                const auto plain = product(p, one, WhisperKernels::portable(), activations);
                for (const WhisperKernels* kernels : WhisperKernels::available()) {
                    std::vector<float> y(10);
                    matmul(one, *kernels, p.x.data(), k, 2, w, p.bias.data(), y.data(), 5, activations);
                    EXPECT_LE(test::compare(y, plain).relL2, 1e-5) << kernels->name << ", type " << int(type) << ", k " << k;
                }
            }
        }
    }
    ::munmap(mapped, readable + page);
}

} // namespace
} // namespace nembit
