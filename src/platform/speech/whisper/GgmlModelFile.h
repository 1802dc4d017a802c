#pragma once

#include "base/Error.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace nembit {

// A model file that cannot be used; the sentence names the file and what is wrong.
class WhisperModelError : public Error {
public:
    using Error::Error;
};

enum class GgmlType : int32_t { F32 = 0, F16 = 1, Q5_0 = 6, Q8_0 = 8 };

struct GgmlTensor {
    std::string name;
    GgmlType type = GgmlType::F32;
    int dims = 0;
    int64_t ne[4] = {1, 1, 1, 1}; // ne[0] varies fastest
    const uint8_t* data = nullptr;
    size_t bytes = 0;

    int64_t rows() const { return ne[1] * ne[2] * ne[3]; }
    size_t rowBytes() const;
};

struct WhisperHyperParameters {
    int32_t nVocab = 0, nAudioCtx = 0, nAudioState = 0, nAudioHead = 0, nAudioLayer = 0;
    int32_t nTextCtx = 0, nTextState = 0, nTextHead = 0, nTextLayer = 0, nMels = 0, ftype = 0;

    // The largest of each that a Whisper model has (large-v3's).
    static constexpr int32_t kMaxVocabulary = 51866, kMaxAudioContext = 1500, kMaxTextContext = 448;
    static constexpr int32_t kMaxState = 1280, kMaxHeads = 20, kMaxLayers = 32, kMaxMels = 128;
};

// A whisper model in the legacy ggml layout, memory-mapped and checked before any of it is used:
// every count, size and offset is bounded by the file, so a damaged or hostile file is refused.
class GgmlModelFile {
public:
    explicit GgmlModelFile(const std::filesystem::path& path);
    ~GgmlModelFile();
    GgmlModelFile(const GgmlModelFile&) = delete;
    GgmlModelFile& operator=(const GgmlModelFile&) = delete;

    const WhisperHyperParameters& hyperParameters() const { return hparams_; }
    int melBins() const { return melBins_; }
    int fftBins() const { return fftBins_; }
    const std::vector<float>& melFilters() const { return melFilters_; } // [melBins][fftBins]
    const std::vector<std::string>& vocabulary() const { return vocabulary_; }
    const std::map<std::string, GgmlTensor>& tensors() const { return tensors_; }
    // The tensor of that name with exactly these extents, or a refusal naming it.
    const GgmlTensor& tensor(const std::string& name, std::vector<int64_t> extents) const;
    size_t fileBytes() const { return size_; }

    static size_t typeRowBytes(GgmlType type, int64_t count);

private:
    [[noreturn]] void refuse(const std::string& what) const;

    std::filesystem::path path_;
    const uint8_t* base_ = nullptr;
    size_t size_ = 0;
    WhisperHyperParameters hparams_;
    int melBins_ = 0;
    int fftBins_ = 0;
    std::vector<float> melFilters_;
    std::vector<std::string> vocabulary_;
    std::map<std::string, GgmlTensor> tensors_;
};

} // namespace nembit
