#pragma once

#include <cstdint>

#include "app/PlatformWording.h"
#include "app/Toast.h"
#include "base/SaveRetry.h"
#include "base/Signal.h"
#include "capture/DictationTone.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace nembit {

class Clock;
class DictationAudio;
class SpeechRecognitionRequest;
class SpeechRecognitionTask;
class SpeechRecognizer;
struct SpeechRecognitionResult;

// The state and actions of the quick dictation window, on the main thread:
// recognised speech grows the text, tones rewrite it, and the text can be
// copied, saved as a memo or sent to Teams. What the user types is never lost:
// an edit becomes the base for tones, for later recognised words and for the
// next start.
class QuickDictationModel {
public:
    using Notice = Toast;

    using Done = std::function<void(std::optional<std::string> error)>;
    struct Dependencies {
        std::shared_ptr<DictationAudio> audio;
        // The recogniser for a locale, or nothing when the language is not installed.
        std::function<std::unique_ptr<SpeechRecognizer>(const std::string& locale)> makeRecognizer;
        std::function<std::string()> localeCode;
        // Each answers on the main executor.
        std::function<void(std::function<void(bool granted)>)> requestMicrophoneAccess;
        std::function<void(std::function<void(int status)>)> ensureSpeechAuthorisation;
        // Whether the memo became a note in the library.
        std::function<bool(const std::string& text)> saveMemo;
        // Why the library holds the note only in memory so far, when it could not be written; none: it is on disk.
        std::function<std::optional<SaveFailure::Cause>()> notSavedYet;
        // Runs its step once the library's write that holds the note has ended; none: at once.
        std::function<void(std::function<void()> step)> whenWritten;
        std::function<void(const std::string& text)> copyToClipboard;
        std::function<std::string()> teamsWebhookUrl;
        // Posts (url, title, text); `done` runs on the main executor with the failure's sentence.
        std::function<void(const std::string& url, const std::string& title, const std::string& text, Done done)>
            sendToTeams;
        Clock* clock = nullptr;
    };

    static std::string microphoneNeededMessage() {
        return "Microphone access is needed. Allow it in " + std::string(PlatformWording::microphonePrivacyPath) + ".";
    }
    static std::string speechNeededMessage() {
        return "Speech recognition access is needed. Allow it in " + std::string(PlatformWording::speechPrivacyPath) +
               ".";
    }
    static constexpr const char* kNotAvailable = "Speech recognition is not available right now.";
    static constexpr const char* kCouldNotStart = "Could not start dictation: ";
    static constexpr const char* kCopied = "Copied to the clipboard.";
    static constexpr const char* kSaved = "Saved to Notes.";
    static constexpr const char* kNotSaved = "The note could not be saved.";
    // Short, as the window is: the main window says what to free.
    static std::string notSavedYetMessage(SaveFailure::Cause cause);
    static constexpr const char* kSentToTeams = "Sent to Teams.";

    explicit QuickDictationModel(Dependencies dependencies);
    ~QuickDictationModel();
    QuickDictationModel(const QuickDictationModel&) = delete;
    QuickDictationModel& operator=(const QuickDictationModel&) = delete;

    const std::string& text() const { return text_; }
    const std::string& raw() const { return raw_; }
    const std::string& committed() const { return committed_; }
    DictationTone tone() const { return tone_; }
    bool isDictating() const { return isDictating_; }
    bool isStarting() const { return isStarting_; }
    const std::optional<Notice>& notice() const { return notice_; }
    const std::optional<Notice>& teamsStatus() const { return teamsStatus_; }

    bool showsPlaceholder() const { return text_.empty() && !isDictating_; }
    bool canCopy() const { return !text_.empty(); }
    bool canSendToTeams() const;
    bool canSave() const;
    std::string sendToTeamsHelp() const;

    // The record button and Ctrl+D: starts or stops; nothing while a start runs.
    void toggleDictation();
    void stopDictation();
    void chooseTone(DictationTone tone);
    // The user changed the text in the editor.
    void editText(const std::string& text);
    void copy();
    void sendToTeams();
    void saveNote();
    void windowClosed() { stopDictation(); }

    // After every change of what the window shows.
    Signal<> changed;

private:
    void startDictation();
    void fail(std::string message);
    void beginTask(std::shared_ptr<SpeechRecognitionRequest> request);
    void apply(unsigned long long generation, std::optional<SpeechRecognitionResult> result,
               std::optional<std::string> error);
    void continueWithNewRequest();
    void microphoneTaken();
    SpeechRecognizer* recognizer();
    std::string newWords(const std::string& recognised) const;
    template <typename F>
    auto guarded(F f);

    Dependencies deps_;
    std::string text_, raw_, committed_;
    DictationTone tone_ = DictationTone::original;
    bool isDictating_ = false;
    bool isStarting_ = false;
    // Bumped by every start and by a stop while starting, so a start that
    // finishes after the window closed lets the microphone go.
    std::uint64_t startAttempt_ = 0;
    std::optional<Notice> notice_, teamsStatus_;

    std::unique_ptr<SpeechRecognizer> recognizer_;
    bool recognizerMade_ = false;
    std::shared_ptr<SpeechRecognitionRequest> request_;
    std::unique_ptr<SpeechRecognitionTask> task_;
    unsigned long long generation_ = 0; // the task whose results count
    std::string heard_;                 // the current request's text so far
    std::size_t absorbedWords_ = 0;     // its leading words already in `committed_` through an edit

    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    Connection configurationConnection_;
};

} // namespace nembit
