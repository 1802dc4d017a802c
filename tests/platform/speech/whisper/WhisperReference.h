/*
 * Gives tests access to stored reference data and a way to compare their own results with it. A
 * test first skips itself if the manifest is absent, then looks up a vector's path in the
 * manifest, loads it as floats and passes it to compare, whose result it holds against the model's
 * tolerances.
 */
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace nembit::test {

// The shared reference vectors: where they stand, their manifest, and the arrays they hold.
class WhisperReference {
public:
    static const std::filesystem::path& folder();
    static bool present();
    static const nlohmann::json& manifest();
    // The path is relative to folder(), as the manifest's "file" entries are. A file that cannot
    // be opened throws.
    static std::vector<float> floats(const std::string& relativePath);
    static std::vector<float> wav(const std::string& relativePath); // 16-bit PCM as float
    static std::filesystem::path modelPath(const std::string& model);
    static const nlohmann::json& model(const std::string& model);
    static const nlohmann::json& tolerances(const std::string& model);
    static std::vector<std::string> modelNames();
};

// Both measures are needed: maxAbs catches one bad value, relL2 a small drift spread over the
// array.
struct Difference {
    double maxAbs = 0;
    double relL2 = 0;
    std::string describe() const;
};
Difference compare(const std::vector<float>& ours, const std::vector<float>& reference);

} // namespace nembit::test

// GTEST_SKIP returns from the function it stands in, so this belongs directly in a test body or
// SetUp, not in a helper. The caller supplies the closing semicolon.
#define SKIP_WITHOUT_WHISPER_REFERENCE()                                                                     \
    if (!::nembit::test::WhisperReference::present())                                                        \
    GTEST_SKIP() << "whisper reference vectors not found at " << ::nembit::test::WhisperReference::folder()
