#pragma once

#include "base/Error.h"
#include "library/WordTimestamp.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace nembit {

class SpeechRecognizer;

enum class SystemSpeechErrorKind { speechNotAuthorised, pipelineNotReady, speechEndedWithoutResult, recognitionFailed };

class SystemSpeechError : public CaseError<SystemSpeechErrorKind> {
public:
    using Kind = SystemSpeechErrorKind;
    SystemSpeechError(Kind kind, std::string sentence) : CaseError(kind, std::move(sentence)) {}
    static SystemSpeechError pipelineNotReady();
    static SystemSpeechError speechEndedWithoutResult();
};

// The last fallback of transcription on this computer: the system speech
// recogniser over a whole file, on the device only, in the given language or
// else "en-US". Gives text and word times, never speakers. Blocking: run it
// off the main thread.
class SystemSpeechTranscriber {
public:
    struct Output {
        std::string text;
        std::vector<WordTimestamp> words;
    };
    struct Dependencies {
        // A recogniser for a locale identifier; none when there is none for it.
        std::function<std::unique_ptr<SpeechRecognizer>(std::string_view locale)> makeRecognizer;
        // The speech-recognition permission status, asked for when needed.
        std::function<int()> authorisation;
    };

    explicit SystemSpeechTranscriber(Dependencies dependencies);
    // PocketSphinx with its installed models, and this system's permission answer.
    static Dependencies live();

    // Throws SystemSpeechError.
    Output transcribe(const std::filesystem::path& file, std::string_view localeIdentifier) const;

private:
    Dependencies deps_;
};

} // namespace nembit
