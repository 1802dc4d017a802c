#pragma once

#include "platform/speech/SpeechDecodingOptions.h"

#include <random>
#include <stop_token>
#include <vector>

namespace nembit {

class WhisperModel;
class WhisperTokenizer;
class WhisperLogMel;
struct WhisperDecoderState;

// Whisper's decoding over a whole recording: 30-second windows moved on by the last timestamp,
// temperature fallback, the timestamp rules, and the text of earlier windows as the next prompt.
class WhisperTranscriber {
public:
    WhisperTranscriber(const WhisperModel& model, const WhisperTokenizer& tokenizer);

    // Throws MainLoopStopped once `stop` is requested or the app quits: it looks between the
    // encoder's layers and the decoder's tokens, each far less work than a second of audio.
    SpeechTranscription transcribe(const std::vector<float>& samples, const SpeechDecodingOptions& options,
                                   std::stop_token stop = {}) const;

    // What one window's decoding gave: the sampled tokens (no end token) and their statistics.
    struct Window {
        std::vector<int> tokens;
        std::vector<float> probabilities;    // of each sampled token
        std::vector<int> likeliestTimestamp; // per sampled token: the most probable timestamp token
        float temperature = 0;
        float sumLogprob = 0;
        float avgLogprob = 0;
        float firstLogprob = 0;
        float noSpeechProb = 0;
        float compressionRatio = 0;
        std::string text;
    };
    // The start sequence for a language token (none for English-only models) and a past prompt.
    std::vector<int> startSequence(std::optional<int> language, const SpeechDecodingOptions& options,
                                   const std::vector<int>& past) const;
    Window decodeWindow(WhisperDecoderState& state, const std::vector<int>& start, float temperature,
                        int windowFrames, const SpeechDecodingOptions& options, std::mt19937& random,
                        const std::stop_token& stop = {}) const;

private:
    std::optional<int> language(const WhisperLogMel& mel, const SpeechDecodingOptions& options, std::string& code,
                                const std::stop_token& stop) const;
    void applyRules(std::vector<float>& logits, const std::vector<int>& sampled, int windowFrames,
                    const SpeechDecodingOptions& options) const;

    const WhisperModel& model_;
    const WhisperTokenizer& tokenizer_;
};

} // namespace nembit
