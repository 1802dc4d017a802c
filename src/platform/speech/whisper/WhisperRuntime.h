#pragma once

#include "platform/speech/SpeechModelRuntime.h"

#include <filesystem>
#include <memory>

namespace nembit {

class WhisperModel;
class WhisperThreadPool;
class WhisperTokenizer;
class WhisperTranscriber;

// A Whisper model file loaded for transcription on the CPU.
class WhisperRuntime final : public SpeechModelRuntime {
public:
    // threads 0: one per hardware thread. Throws WhisperModelError for a file that is not a usable model.
    explicit WhisperRuntime(const std::filesystem::path& modelFile, int threads = 0);
    ~WhisperRuntime() override;

    std::string modelName() const override { return name_; }
    bool multilingual() const override;
    std::vector<int> encode(const std::string& text) const override;
    SpeechTranscription transcribe(const std::vector<float>& samples, const SpeechDecodingOptions& options,
                                   std::stop_token stop = {}) override;

    const WhisperModel& model() const { return *model_; }
    const WhisperTokenizer& tokenizer() const { return *tokenizer_; }

private:
    std::string name_;
    std::unique_ptr<WhisperThreadPool> pool_;
    std::unique_ptr<WhisperModel> model_;
    std::unique_ptr<WhisperTokenizer> tokenizer_;
    std::unique_ptr<WhisperTranscriber> transcriber_;
};

} // namespace nembit
