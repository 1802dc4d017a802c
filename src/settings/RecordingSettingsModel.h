#pragma once

#include "app/TranscriptionEngineMode.h"
#include "app/TranscriptionQuality.h"
#include "base/Signal.h"
#include "library/RetentionPeriod.h"
#include "transcription/TranscriptionQualityNote.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nembit {

class AIConsent;
class AppSettings;
class CaptureCoordinator;
class Executor;
class OnDeviceSpeechEngine;

// What the Recording tab shows and does, without a display: the quality and
// its model (download, size, deletion), the spoken language, the engine with
// its consent question, the dictionary, the microphone, retention and the two
// permissions. Main thread. The model's presence and size, the stored keys and
// the permissions are read when the model is made and after the actions that
// change them, never while a page paints.
class RecordingSettingsModel {
public:
    struct Dependencies {
        AppSettings& settings;
        OnDeviceSpeechEngine& engine;
        // Where the engine's downloads and deletions run.
        Executor& engineWork;
        Executor& main;
        AIConsent& consent;
        // None: this build records nothing, so there is no microphone to choose.
        CaptureCoordinator* coordinator = nullptr;
        std::function<bool()> isSignedIn;
        std::function<bool()> hasOpenAIKey;
        // Reads the keyring.
        std::function<bool()> hasElevenLabsKey;
    };

    enum class Permission { granted, notAsked, denied };
    enum class PermissionAction { none, allow, systemSettings };
    struct MicrophoneOption {
        std::optional<std::string> id; // none: the default input
        std::string label;
        friend bool operator==(const MicrophoneOption&, const MicrophoneOption&) = default;
    };

    explicit RecordingSettingsModel(Dependencies deps);
    ~RecordingSettingsModel();
    RecordingSettingsModel(const RecordingSettingsModel&) = delete;
    RecordingSettingsModel& operator=(const RecordingSettingsModel&) = delete;

    // After any change of what the page shows.
    Signal<> changed;

    // ---- Quality and the on-device model
    const std::vector<TranscriptionQuality>& availableQualities() const { return availableQualities_; }
    TranscriptionQuality effectiveQuality() const;
    std::string qualityDetail() const;
    // "Fast (145 MB)".
    static std::string qualityOptionLabel(TranscriptionQuality quality);
    bool qualityPickerEnabled() const { return availableQualities_.size() > 1 && !modelDownload_; }
    TranscriptionQualityNote qualityNote() const;
    const std::optional<double>& modelDownload() const { return modelDownload_; }
    bool accurateIsPresent() const { return accurateIsPresent_; }
    std::int64_t accurateBytes() const { return accurateBytes_; }
    // Stores the choice, then fetches its model when it is not on disk.
    void selectQuality(TranscriptionQuality quality);
    void deleteAccurateModel();
    void refreshAccurateModel();
    static constexpr std::string_view deleteTitle = "Delete the accurate model?";
    static std::string deleteMessage();

    // ---- Spoken language, engine, simultaneous transcriptions
    std::vector<std::string> languageNames() const;
    const std::string& spokenLanguage() const;
    void selectLanguage(const std::string& name);
    std::vector<TranscriptionEngineMode> engineChoices() const;
    static std::string engineLabel(TranscriptionEngineMode mode);
    TranscriptionEngineMode selectedEngine() const;
    std::string engineSubtitle() const;
    // Cloud engines are stored only once their audio destination is allowed.
    void selectEngine(TranscriptionEngineMode mode);
    std::optional<std::string> engineWarning() const;
    int simultaneousTranscriptions() const;
    void selectSimultaneousTranscriptions(int count);
    bool speakerDiarisation() const;
    void setSpeakerDiarisation(bool on);

    // ---- Word dictionary
    static constexpr std::string_view emptyDictionaryNote =
        "No custom words yet. Add the names and terms your recordings keep getting wrong.";
    const std::vector<std::string>& customWords() const;
    // The same list, unchanged for as long as it is held.
    const std::shared_ptr<const std::vector<std::string>>& sharedCustomWords() const;
    std::string activeWordsText() const;
    // Trims the word and appends it unless it is blank or already there; whether it was added.
    bool addCustomWord(const std::string& typed);
    // Removes every copy of the word.
    void removeCustomWord(const std::string& word);
    static std::string removeWordTitle(const std::string& word);
    static constexpr std::string_view removeWordMessage =
        "Transcripts and notes made from now on will no longer be steered towards this spelling.";

    // ---- Recording section
    bool consentReminder() const;
    void setConsentReminder(bool on);
    bool calendarMatching() const;
    void setCalendarMatching(bool on);
    bool hasMicrophone() const { return deps_.coordinator != nullptr; }
    std::vector<MicrophoneOption> microphoneOptions() const;
    std::optional<std::string> selectedMicrophone() const;
    bool microphonePickerEnabled() const;
    std::optional<std::string> inputSelectionProblem() const;
    // A device that went away falls back to the default input.
    void selectMicrophone(const std::optional<std::string>& id);

    // ---- Storage and permissions
    static std::vector<std::pair<std::string, std::string>> retentionOptions(); // label, stored value
    const std::string& audioRetention() const;
    void setAudioRetention(const std::string& raw);
    std::string retentionExplanation() const;
    Permission screenPermission() const { return screenAllowed_ ? Permission::granted : Permission::denied; }
    Permission microphonePermission() const;
    PermissionAction screenAction() const;
    PermissionAction microphoneAction() const;
    static std::string permissionText(Permission permission);
    void requestMicrophoneAccess();
    void openScreenRecordingSettings();
    void openMicrophoneSettings();
    // When the page is shown: lists the microphones and reads both permissions.
    void refreshMicrophoneState();
    // When the app becomes active: the permissions may have changed in the system settings.
    void applicationBecameActive();

private:
    void startModelDownload(const std::string& model, TranscriptionQuality quality);
    transcriptionEngineMode::Readiness readiness() const;
    void publish() { changed(); }

    Dependencies deps_;
    std::vector<TranscriptionQuality> availableQualities_;
    std::optional<double> modelDownload_;
    std::optional<std::string> modelProblem_;
    bool accurateIsPresent_ = false;
    std::int64_t accurateBytes_ = 0;
    bool hasElevenLabsKey_ = false;
    bool screenAllowed_ = true;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    Connection settingsChanged_;
    Connection coordinatorChanged_;
    Connection microphoneChanged_;
};

} // namespace nembit
