#include "WhisperModelWriter.h"
#include "WhisperReference.h"

#include "platform/speech/whisper/WhisperKernels.h"
#include "platform/speech/whisper/WhisperThreadPool.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace nembit
