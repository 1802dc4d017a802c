#include "WhisperModelWriter.h"
#include "WhisperReference.h"

#include "platform/speech/whisper/WhisperKernels.h"
#include "platform/speech/whisper/WhisperThreadPool.h"

#include <gtest/gtest.h>

#include <random>

namespace nembit {
namespace {

// The same product with the plain loops on one thread and with the CPU's SIMD kernels on four, for
// every stored type, odd sizes included, the weight rows at odd byte offsets as in a mapped file.
TEST(WhisperKernelsTest, SimdKernelsOnThePoolAgreeWithThePlainLoops) {
    std::mt19937 random(3);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    WhisperThreadPool one(1), four(4);
    for (GgmlType type : {GgmlType::F32, GgmlType::F16, GgmlType::Q8_0, GgmlType::Q5_0}) {
        for (auto [n, m, k] : {std::tuple{1, 37, 64}, {7, 130, 96}, {130, 21, 160}, {3, 5, 1024}}) {
            if (type == GgmlType::F32 || type == GgmlType::F16)
                k += 3; // rows of any length
            std::vector<float> x(static_cast<size_t>(n * k)), bias(static_cast<size_t>(m));
            for (float& v : x)
                v = normal(random);
            for (float& v : bias)
                v = normal(random);
            std::string rows(1, '\0'); // one byte of offset
            const size_t rowBytes = GgmlModelFile::typeRowBytes(type, k);
            for (int r = 0; r < m; ++r) {
                std::vector<float> values(static_cast<size_t>(k));
                for (float& v : values)
                    v = normal(random);
                rows += test::encodeRow(type, values);
            }
            ASSERT_EQ(rows.size(), 1 + rowBytes * size_t(m));
            WeightMatrix w{type, reinterpret_cast<const uint8_t*>(rows.data()) + 1, m, k, rowBytes};
            std::vector<float> plain(size_t(n * m)), simd(size_t(n * m));
            matmul(one, WhisperKernels::portable(), x.data(), k, n, w, bias.data(), plain.data(), m);
            matmul(four, WhisperKernels::best(), x.data(), k, n, w, bias.data(), simd.data(), m);
            EXPECT_LE(test::compare(simd, plain).relL2, 1e-5)
                << WhisperKernels::best().name << " differs for type " << int(type) << " at " << n << "x" << m << "x" << k;
        }
    }
}

} // namespace
} // namespace nembit
