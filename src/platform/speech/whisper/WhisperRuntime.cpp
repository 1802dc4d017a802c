/*
 * Builds the parts a speech model needs from one file and forwards each call to the part that does
 * the work: text questions to the tokenizer, audio to the transcriber.
 */
#include "platform/speech/whisper/WhisperRuntime.h"

#include "platform/speech/whisper/WhisperModel.h"
#include "platform/speech/whisper/WhisperThreadPool.h"
#include "platform/speech/whisper/WhisperTokenizer.h"
#include "platform/speech/whisper/WhisperTranscriber.h"

namespace nembit {

// Each part takes references or data from those before it, so the members must stay declared in
// this order: pool, model, tokenizer, transcriber. Destruction runs in reverse.
WhisperRuntime::WhisperRuntime(const std::filesystem::path& modelFile, int threads)
    : name_(modelFile.stem().string()), pool_(std::make_unique<WhisperThreadPool>(threads)),
      model_(std::make_unique<WhisperModel>(modelFile, *pool_)),
      tokenizer_(std::make_unique<WhisperTokenizer>(model_->file().vocabulary(), model_->hyperParameters().nVocab)),
      transcriber_(std::make_unique<WhisperTranscriber>(*model_, *tokenizer_)) {}

// Defined here because the header only declares the parts' types, and deleting them needs the full
// definitions.
WhisperRuntime::~WhisperRuntime() = default;

bool WhisperRuntime::multilingual() const { return tokenizer_->multilingual(); }

std::vector<int> WhisperRuntime::encode(const std::string& text) const { return tokenizer_->encode(text); }

SpeechTranscription WhisperRuntime::transcribe(const std::vector<float>& samples,
                                               const SpeechDecodingOptions& options, std::stop_token stop) {
    return transcriber_->transcribe(samples, options, std::move(stop));
}

} // namespace nembit
