#pragma once

#include "base/Error.h"
#include "library/AudioRecordingSession.h"

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nembit {

class AIChatEngine;
class AIConnectionsManager;

enum class TranslationFailureKind { nothingToTranslate, segmentsLost };

// Translating a recording's transcript line by line on the user's own key, and putting the spoken
// words back. Long transcripts go in several requests. Main thread.
class TranslationEngine {
public:
    class Failure : public CaseError<TranslationFailureKind> {
    public:
        explicit Failure(TranslationFailureKind kind);
    };
    using Completion = std::function<void(std::optional<AudioRecordingSession> translated, std::exception_ptr error)>;
    using TextCompletion = std::function<void(std::string reply, std::exception_ptr error)>;

    // The most characters one request carries, so every answer fits its token cap.
    static constexpr std::size_t requestCharacters = 8000;

    TranslationEngine(AIChatEngine& chat, AIConnectionsManager& connections);

    static const std::vector<std::string>& supportedLanguages();

    // The translated copy; the recording passed in is never changed.
    void translate(const AudioRecordingSession& recording, const std::string& language, Completion done);
    static AudioRecordingSession restoringOriginal(const AudioRecordingSession& recording);
    // One text, in as many requests as its length needs; no system prompt uses the whole-transcript one.
    void translate(const std::string& text, const std::string& language, std::optional<std::string> system,
                   TextCompletion done);

    static std::string systemPrompt(const std::string& language);
    static std::string segmentsPrompt(const std::string& language);
    static std::string numbered(const std::vector<std::string>& texts);
    static std::optional<std::vector<std::string>> parseNumbered(const std::string& reply, int count);
    static AudioRecordingSession applying(const AudioRecordingSession& recording, const std::string& language,
                                          const std::vector<std::string>& translated);

private:
    void sendPieces(std::shared_ptr<std::vector<std::string>> pieces, std::size_t index, std::string language,
                    std::string system, std::shared_ptr<std::string> replies, TextCompletion done);

    AIChatEngine& chat_;
    AIConnectionsManager& connections_;
};

} // namespace nembit
