/*
 * Holds the state behind the recording settings page: transcription quality and its model, engine,
 * languages, word dictionary, microphone and permissions. Most values are read from the settings
 * or the capture coordinator on demand, while model presence and size, screen access and the
 * ElevenLabs key are cached and renewed by the refresh methods. Model downloads and deletions run
 * on the engine executor and post their results to the main one, where the members are changed and
 * publish() is called. The coordinator and the key and sign-in callbacks may be absent, and each
 * use checks for that.
 */
#include "settings/RecordingSettingsModel.h"

#include "ai/AIConsent.h"
#include "ai/AIDestination.h"
#include "app/AppSettings.h"
#include "app/PlatformWording.h"
#include "app/SpokenLanguage.h"
#include "base/Executor.h"
#include "base/Text.h"
#include "capture/CaptureCoordinator.h"
#include "capture/MicrophoneProvider.h"
#include "transcription/OnDeviceSpeechEngine.h"

#include <algorithm>
#include <exception>

namespace nembit {

namespace {

const std::string kAccurate(transcriptionQuality::accurateModelName);
const std::string kDevice(PlatformWording::deviceName);

} // namespace

RecordingSettingsModel::RecordingSettingsModel(Dependencies deps) : deps_(std::move(deps)) {
    // Asked once per page: whether this computer runs the accurate model.
    availableQualities_ = {TranscriptionQuality::fast};
    // The accurate choice exists only where the settings report the model as supported; the list
    // is not rebuilt later.
    if (deps_.settings.modelSupported(kAccurate)) availableQualities_.push_back(TranscriptionQuality::accurate);
    accurateIsPresent_ = deps_.engine.isModelDownloaded(kAccurate);
    accurateBytes_ = deps_.engine.modelSizeOnDisk(kAccurate);
    // An empty callback counts as no key.
    hasElevenLabsKey_ = deps_.hasElevenLabsKey && deps_.hasElevenLabsKey();
    if (deps_.coordinator) screenAllowed_ = deps_.coordinator->hasScreenRecordingAccess();
    // Any setting republishes, whatever its name, so the setters below need no publish() of their
    // own.
    settingsChanged_ = deps_.settings.changed.connect([this](std::string_view) { publish(); });
    if (deps_.coordinator) {
        coordinatorChanged_ = deps_.coordinator->changed.connect([this] { publish(); });
        microphoneChanged_ = deps_.coordinator->micProvider().didChange.connect([this] { publish(); });
    }
}

RecordingSettingsModel::~RecordingSettingsModel() { *alive_ = false; }

// ---- Quality and the on-device model

TranscriptionQuality RecordingSettingsModel::effectiveQuality() const {
    return deps_.settings.effectiveTranscriptionQuality();
}

std::string RecordingSettingsModel::qualityDetail() const { return transcriptionQuality::detail(effectiveQuality()); }

std::string RecordingSettingsModel::qualityOptionLabel(TranscriptionQuality quality) {
    return transcriptionQuality::label(quality) + " (" + transcriptionQuality::downloadSize(quality) + ")";
}

// Built anew on each call from the download progress, the last problem and the cached facts about
// the accurate model, so whoever changes one of these must publish afterwards.
TranscriptionQualityNote RecordingSettingsModel::qualityNote() const {
    return TranscriptionQualityNote::make(modelDownload_, modelProblem_, availableQualities_.size(), effectiveQuality(),
                                          accurateIsPresent_, accurateBytes_, &OnDeviceSpeechEngine::storedModelNote);
}

void RecordingSettingsModel::selectQuality(TranscriptionQuality quality) {
    if (modelDownload_) return; // one download at a time; the picker is disabled meanwhile
    // Stored before the model is there, and not put back if the download fails: the choice stays
    // and the problem is shown beside it.
    deps_.settings.setTranscriptionQuality(std::string(transcriptionQuality::rawValue(quality)));
    modelProblem_.reset();
    // The model depends on the spoken language as well as the quality, so the same quality may
    // need another download after the language changes.
    const std::string model =
        transcriptionQuality::modelName(SpokenLanguage::named(deps_.settings.spokenLanguage()).whisperCode, quality);
    if (deps_.engine.isModelDownloaded(model)) {
        // Nothing to fetch, but the cached presence and size are read again, and this also
        // publishes the cleared problem.
        refreshAccurateModel();
        return;
    }
    // Set before the work is queued. The guard above tests whether a value is present, not its
    // size, so 0.0 already blocks a second download.
    modelDownload_ = 0.0;
    publish();
    startModelDownload(model, quality);
}

void RecordingSettingsModel::startModelDownload(const std::string& model, TranscriptionQuality quality) {
    // The engine and both executors are reached through pointers taken here, so the worker does
    // not read deps_ through a model that may be gone. The engine and the main executor must
    // outlive the job; the model need not.
    std::weak_ptr<bool> alive = alive_;
    OnDeviceSpeechEngine* engine = &deps_.engine;
    Executor* main = &deps_.main;
    deps_.engineWork.post([this, alive, engine, main, model, quality] {
        std::optional<std::string> failure;
        // Starts at -1 so that a first fraction of 0.0 counts as new.
        auto lastPermille = std::make_shared<int>(-1);
        try {
            // The checked download: a damaged file is removed and reported, never kept.
            engine->ensureModelDownloaded(model, [this, alive, main, lastPermille](double fraction) {
                // Progress goes to the main thread only when the whole thousandth changes: 0.4565
                // and 0.4568 both give 456, so the second is dropped. A steadily rising fraction
                // thus posts at most 1001 times, however often the engine reports.
                const int permille = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 1000);
                if (permille == *lastPermille) return;
                *lastPermille = permille;
                main->post([this, alive, fraction] {
                    // A step that arrives after the final task has cleared modelDownload_ would
                    // otherwise make the finished download look as if it were running again.
                    if (alive.expired() || !modelDownload_) return;
                    modelDownload_ = fraction;
                    publish();
                });
            });
        } catch (const std::exception& e) {
            // Kept as text, since an exception must not leave the task and the exception object is
            // gone once the handler ends.
            failure = e.what();
        }
        main->post([this, alive, failure, quality] {
            if (alive.expired()) return;
            // Cleared on success and failure alike, which allows the next choice of quality.
            modelDownload_.reset();
            if (failure) modelProblem_ = TranscriptionQualityNote::downloadProblem(quality, *failure);
            refreshAccurateModel();
        });
    });
}

void RecordingSettingsModel::deleteAccurateModel() {
    // The old problem is taken off the page at once, before the deletion has had its turn on the
    // engine executor.
    modelProblem_.reset();
    publish();
    std::weak_ptr<bool> alive = alive_;
    OnDeviceSpeechEngine* engine = &deps_.engine;
    Executor* main = &deps_.main;
    deps_.engineWork.post([this, alive, engine, main] {
        std::optional<std::string> failure;
        try {
            engine->deleteModel(kAccurate);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        main->post([this, alive, failure] {
            if (alive.expired()) return;
            if (failure) modelProblem_ = TranscriptionQualityNote::deleteProblem(*failure);
            // Runs after a failure too, so the page shows what is really on disk and not what was
            // asked for.
            refreshAccurateModel();
        });
    });
}

// Presence and size are read together before publishing, so the note does not combine a new one
// with an old one.
void RecordingSettingsModel::refreshAccurateModel() {
    accurateIsPresent_ = deps_.engine.isModelDownloaded(kAccurate);
    accurateBytes_ = deps_.engine.modelSizeOnDisk(kAccurate);
    publish();
}

// The size is written into the sentence, not taken from transcriptionQuality::downloadSize(), so a
// model of another size needs a change here as well.
std::string RecordingSettingsModel::deleteMessage() {
    return "The Accurate model is removed from this " + kDevice +
           ". Choosing Accurate again downloads it again, about 630 MB.";
}

// ---- Spoken language, engine, simultaneous transcriptions

std::vector<std::string> RecordingSettingsModel::languageNames() const {
    std::vector<std::string> names;
    for (const SpokenLanguage& language : SpokenLanguage::all()) names.push_back(language.name);
    return names;
}

const std::string& RecordingSettingsModel::spokenLanguage() const { return deps_.settings.spokenLanguage(); }

void RecordingSettingsModel::selectLanguage(const std::string& name) { deps_.settings.setSpokenLanguage(name); }

// The stored engine is passed along with the sign-in state, as the list depends on both. Without a
// sign-in callback the user counts as signed out.
std::vector<TranscriptionEngineMode> RecordingSettingsModel::engineChoices() const {
    const bool offered = deps_.isSignedIn && deps_.isSignedIn();
    return transcriptionEngineMode::choices(offered, transcriptionEngineMode::fromRawValue(deps_.settings.transcriptionEngine()));
}

std::string RecordingSettingsModel::engineLabel(TranscriptionEngineMode mode) {
    switch (mode) {
    case TranscriptionEngineMode::onDeviceWhisper: return "On this " + kDevice;
    case TranscriptionEngineMode::openAI: return "OpenAI";
    case TranscriptionEngineMode::elevenLabs: return "ElevenLabs";
    case TranscriptionEngineMode::planElevenLabs: return "ElevenLabs, through nembit";
    }
    // The switch has no default, so a compiler can warn when a mode is added without a label. This
    // line serves values outside the enumeration.
    return "On this " + kDevice;
}

TranscriptionEngineMode RecordingSettingsModel::selectedEngine() const {
    return transcriptionEngineMode::fromStored(deps_.settings.transcriptionEngine());
}

std::string RecordingSettingsModel::engineSubtitle() const {
    switch (const auto mode = selectedEngine()) {
    case TranscriptionEngineMode::onDeviceWhisper:
        return "On this " + kDevice + ". The audio is not sent anywhere to be transcribed.";
    case TranscriptionEngineMode::openAI:
    case TranscriptionEngineMode::elevenLabs:
        return "Uploads each recording to " + std::string(transcriptionEngineMode::providerName(mode)) +
               " to transcribe it.";
    case TranscriptionEngineMode::planElevenLabs:
        return "nembit asks before each recording, then sends it through nembit to ElevenLabs to be transcribed.";
    }
    return {};
}

// A mode that sends audio elsewhere is stored only after consent; one without a destination is
// stored at once.
void RecordingSettingsModel::selectEngine(TranscriptionEngineMode mode) {
    const std::string raw(transcriptionEngineMode::rawValue(mode));
    const auto destination = transcriptionEngineMode::audioDestination(mode);
    if (!destination) {
        deps_.settings.setTranscriptionEngine(raw);
        return;
    }
    const auto target = aiDestination::fromRawValue(*destination);
    // A destination that cannot be resolved cannot be asked about, so the stored engine stays.
    if (!target) return;
    // The answer lands in the settings even when the page has closed meanwhile.
    AppSettings* settings = &deps_.settings;
    // The answer may come after the page is gone. Storing it needs only the settings pointer and
    // the copied `raw`, while publish() needs the model and so checks that it still exists.
    std::weak_ptr<bool> alive = alive_;
    deps_.consent.request(*target, true, [this, alive, settings, raw](bool allowed) {
        // No publish() here: the settings' own signal reaches an open page.
        if (allowed) settings->setTranscriptionEngine(raw);
        // Declined: the picker shows the stored engine again.
        else if (!alive.expired()) publish();
    });
}

// The OpenAI key and the sign-in are asked for on each call; the ElevenLabs key is the cached
// answer from the constructor or the last refreshMicrophoneState().
transcriptionEngineMode::Readiness RecordingSettingsModel::readiness() const {
    transcriptionEngineMode::Readiness r;
    r.hasOpenAIKey = deps_.hasOpenAIKey && deps_.hasOpenAIKey();
    r.hasElevenLabsKey = hasElevenLabsKey_;
    r.isSignedIn = deps_.isSignedIn && deps_.isSignedIn();
    return r;
}

std::optional<std::string> RecordingSettingsModel::engineWarning() const {
    const auto mode = selectedEngine();
    if (transcriptionEngineMode::isAvailable(mode, readiness())) return std::nullopt;
    // Handled apart from the rest because this mode lacks a sign-in, not a key, and the general
    // sentence would send the user to the wrong place.
    if (mode == TranscriptionEngineMode::planElevenLabs)
        return "Transcription through nembit is chosen but cannot be used now, as you are not signed in, so "
               "recordings are transcribed on this " +
               kDevice + ".";
    return std::string(transcriptionEngineMode::providerName(mode)) +
           " is chosen for transcription but has no key, so recordings are transcribed on this " + kDevice +
           ". Add the key under AI models.";
}

int RecordingSettingsModel::simultaneousTranscriptions() const {
    // Limits what is shown, not what is stored: a stored 0 reads as 1 and a stored 7 as 3.
    return std::clamp(deps_.settings.simultaneousTranscriptions(), 1, 3);
}

void RecordingSettingsModel::selectSimultaneousTranscriptions(int count) {
    deps_.settings.setSimultaneousTranscriptions(count);
}

bool RecordingSettingsModel::speakerDiarisation() const { return deps_.settings.speakerDiarisation(); }
void RecordingSettingsModel::setSpeakerDiarisation(bool on) { deps_.settings.setSpeakerDiarisation(on); }
bool RecordingSettingsModel::consentReminder() const { return deps_.settings.consentReminder(); }
void RecordingSettingsModel::setConsentReminder(bool on) { deps_.settings.setConsentReminder(on); }
bool RecordingSettingsModel::calendarMatching() const { return deps_.settings.calendarMatching(); }
void RecordingSettingsModel::setCalendarMatching(bool on) { deps_.settings.setCalendarMatching(on); }
const std::string& RecordingSettingsModel::audioRetention() const { return deps_.settings.audioRetention(); }
void RecordingSettingsModel::setAudioRetention(const std::string& raw) { deps_.settings.setAudioRetention(raw); }

// ---- Word dictionary

const std::vector<std::string>& RecordingSettingsModel::customWords() const { return deps_.settings.customWords(); }

// Whoever copies the pointer keeps that list alive, even after the settings move on to another
// one.
const std::shared_ptr<const std::vector<std::string>>& RecordingSettingsModel::sharedCustomWords() const {
    return deps_.settings.sharedCustomWords();
}

std::string RecordingSettingsModel::activeWordsText() const {
    return std::to_string(customWords().size()) + " active";
}

// Returns false when nothing was added, because the word is blank or already listed. The
// comparison is exact after trimming: " budget " matches "budget", while "Budget" is a separate
// word.
bool RecordingSettingsModel::addCustomWord(const std::string& typed) {
    const std::string word = text::trimmed(typed);
    const auto& current = customWords();
    if (word.empty() || std::find(current.begin(), current.end(), word) != current.end()) return false;
    // Built as a new list with room for one more, so adding the word does not reallocate.
    // `current` refers to the settings' own list and must not be used after setCustomWords().
    std::vector<std::string> words;
    words.reserve(current.size() + 1);
    words.assign(current.begin(), current.end());
    words.push_back(word);
    deps_.settings.setCustomWords(std::move(words));
    return true;
}

void RecordingSettingsModel::removeCustomWord(const std::string& word) {
    auto words = customWords();
    // Removes every exact match, without trimming. A word that is not listed leaves the same list,
    // which is still written back.
    words.erase(std::remove(words.begin(), words.end(), word), words.end());
    deps_.settings.setCustomWords(std::move(words));
}

std::string RecordingSettingsModel::removeWordTitle(const std::string& word) {
    return "Remove \u201C" + word + "\u201D from the dictionary?";
}

// ---- Recording section

std::vector<RecordingSettingsModel::MicrophoneOption> RecordingSettingsModel::microphoneOptions() const {
    // The first row has no id; handed to selectMicrophone(), that means the default input. It is
    // there even without a coordinator, so the picker is not empty.
    std::vector<MicrophoneOption> options{{std::nullopt, "This " + kDevice + "'s default input"}};
    if (!deps_.coordinator) return options;
    for (const MicInput& input : deps_.coordinator->micProvider().inputs()) options.push_back({input.id, input.name});
    return options;
}

std::optional<std::string> RecordingSettingsModel::selectedMicrophone() const {
    // No id stands for the default row of microphoneOptions().
    if (!deps_.coordinator) return std::nullopt;
    return deps_.coordinator->micProvider().selectedInputID();
}

bool RecordingSettingsModel::microphonePickerEnabled() const {
    return deps_.coordinator && !deps_.coordinator->isRecording();
}

std::optional<std::string> RecordingSettingsModel::inputSelectionProblem() const {
    if (!deps_.coordinator) return std::nullopt;
    return deps_.coordinator->micProvider().inputSelectionProblem();
}

// Looks the id up among the inputs present now. One that has gone since the list was shown, such
// as an unplugged microphone, falls through to the default input, as does no id.
void RecordingSettingsModel::selectMicrophone(const std::optional<std::string>& id) {
    if (!deps_.coordinator) return;
    MicrophoneProvider& mic = deps_.coordinator->micProvider();
    if (id) {
        for (const MicInput& input : mic.inputs()) {
            if (input.id != *id) continue;
            mic.selectInput(input);
            // Leaves at once, so the loop does not go on over a list that the selection may have
            // changed.
            return;
        }
    }
    mic.useDefaultInput();
}

// ---- Storage and permissions

std::vector<std::pair<std::string, std::string>> RecordingSettingsModel::retentionOptions() {
    std::vector<std::pair<std::string, std::string>> options;
    // The label comes first and the stored value second; the second is what setAudioRetention()
    // takes.
    for (RetentionPeriod period : kAllRetentionPeriods)
        options.emplace_back(std::string(label(period)), std::string(rawValue(period)));
    return options;
}

std::string RecordingSettingsModel::retentionExplanation() const {
    return explanation(retentionPeriodFromSetting(deps_.settings.audioRetention()));
}

RecordingSettingsModel::Permission RecordingSettingsModel::microphonePermission() const {
    // With no coordinator there is nothing to ask for, so the page offers no action.
    if (!deps_.coordinator) return Permission::granted;
    switch (deps_.coordinator->microphoneStatus()) {
    case MicrophoneAuthorisation::authorised: return Permission::granted;
    case MicrophoneAuthorisation::notDetermined: return Permission::notAsked;
    // Restricted, where the user may not be able to decide, is shown the same way as a refusal.
    case MicrophoneAuthorisation::restricted:
    case MicrophoneAuthorisation::denied: return Permission::denied;
    }
    return Permission::denied;
}

// Screen access is known only as yes or no, so "not asked" cannot be told from "refused", and both
// lead to the system settings.
RecordingSettingsModel::PermissionAction RecordingSettingsModel::screenAction() const {
    return screenAllowed_ ? PermissionAction::none : PermissionAction::systemSettings;
}

RecordingSettingsModel::PermissionAction RecordingSettingsModel::microphoneAction() const {
    switch (microphonePermission()) {
    case Permission::granted: return PermissionAction::none;
    // Only a permission not yet asked for can be settled by a prompt; after a refusal the way
    // leads through the system settings.
    case Permission::notAsked: return PermissionAction::allow;
    case Permission::denied: return PermissionAction::systemSettings;
    }
    return PermissionAction::none;
}

std::string RecordingSettingsModel::permissionText(Permission permission) {
    switch (permission) {
    case Permission::granted: return "Allowed";
    case Permission::notAsked: return "Not asked yet";
    case Permission::denied: return "Not allowed";
    }
    return {};
}

void RecordingSettingsModel::requestMicrophoneAccess() {
    if (deps_.coordinator) deps_.coordinator->requestMicrophoneAccess();
}

void RecordingSettingsModel::openScreenRecordingSettings() {
    if (deps_.coordinator) deps_.coordinator->openScreenRecordingSettings();
}

void RecordingSettingsModel::openMicrophoneSettings() {
    if (deps_.coordinator) deps_.coordinator->openMicrophoneSettings();
}

// The fuller refresh: the key and the list of inputs as well as the permissions.
void RecordingSettingsModel::refreshMicrophoneState() {
    hasElevenLabsKey_ = deps_.hasElevenLabsKey && deps_.hasElevenLabsKey();
    // applicationBecameActive() returns without publishing when there is no coordinator, so the
    // new key state is published here.
    if (!deps_.coordinator) return publish();
    deps_.coordinator->micProvider().refreshInputs();
    applicationBecameActive();
}

void RecordingSettingsModel::applicationBecameActive() {
    if (!deps_.coordinator) return;
    // Permissions can be changed in the system settings while the app is in the background. This
    // is read before the microphone status, whose refresh may already redraw the page and should
    // find the new value.
    screenAllowed_ = deps_.coordinator->hasScreenRecordingAccess();
    deps_.coordinator->refreshMicrophoneStatus(); // publishes through the coordinator
    // Covers the case where only the screen access changed.
    publish();
}

} // namespace nembit
