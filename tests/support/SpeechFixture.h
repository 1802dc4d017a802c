#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace nembit::test {

// The sentence the installed en-US model recognises word for word from flite's voices.
inline constexpr const char* kSpokenSentence = "hello world please call me tomorrow morning";

// Speaks `text` with flite's `voice` into <folder>/<name>.wav as 16 kHz mono
// 16-bit PCM (resampled with sox). Throws when either tool fails.
std::filesystem::path renderSpeech(const std::filesystem::path& folder, const std::string& text,
                                   const std::string& voice = "awb", const std::string& name = "speech");

// The samples of a 16-bit PCM WAV file (the first channel's layout as stored).
std::vector<std::int16_t> readWavSamples(const std::filesystem::path& path);

} // namespace nembit::test
