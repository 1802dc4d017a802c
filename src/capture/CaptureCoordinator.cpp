/*
 * Takes a capture from the press of start to a stored recording with notes, and sends imported
 * files through the same deliveries. Blocking source calls and file reading run on other
 * executors, and their results are posted back to the main thread. A live take goes through
 * beginRecording, onStarted and consume, then through collectFile or the source's own completion;
 * both lead to finishCapture, where the file claim lets one through. From there finishSaved,
 * finishWithNotes, deliverAfterRecording and finishEnd follow one another by callback. Posted work
 * tests the alive_ token before it touches the coordinator.
 */
#include "capture/CaptureCoordinator.h"
#include "capture/ImportOutcome.h"

#include "account/AccountManager.h"
#include "account/CalendarManager.h"
#include "app/AppSettings.h"
#include "base/LocalDateText.h"
#include "base/Clock.h"
#include "base/Error.h"
#include "base/Executor.h"
#include "base/Log.h"
#include "base/Text.h"
#include "capture/AudioCaptureEventStream.h"
#include "capture/CaptureScreenText.h"
#include "capture/CapturedAudio.h"
#include "capture/RecordingFiles.h"
#include "capture/MicrophoneProvider.h"
#include "library/SummaryPlaceholders.h"
#include "capture/SystemAudioProvider.h"
#include "library/AudioRecordingSession.h"
#include "library/ProcessingTracker.h"
#include "library/RecordingStore.h"
#include "library/NoteGenerator.h"
#include "outputs/CloudflareR2Uploader.h"
#include "account/TeamsWebhookDispatcher.h"
#include "platform/audio/AudioWaveform.h"


#include <algorithm>
#include <array>

namespace nembit {

namespace {

constexpr double kTick = 0.25;
// How long the notes wait for the calendar's meeting match.
constexpr Clock::Duration kMeetingWait{3.0};
// While the library cannot be written, a finished recording is held in memory only.
constexpr const char* kNotSavedYet = "Not saved yet";
constexpr std::string_view kEndedOnItsOwn = "The recording stopped on its own. What was recorded has been kept.";
constexpr std::string_view kNotRecordingDiskFull = "Not recording: the disk is full";
constexpr std::array<std::string_view, 5> kBuiltInTemplates = {"Meeting", "One-on-one", "Interview", "Quick memo",
                                                               "Boardroom"};

} // namespace

std::string_view displayLabel(CaptureMode mode) {
    switch (mode) {
    case CaptureMode::systemAudio: return "App audio";
    case CaptureMode::microphoneOnly: return "Microphone only";
    case CaptureMode::pocketCard: return "Pocket card";
    }
    return "App audio";
}

// One run of a source, from its start to the file it hands over.
struct CaptureCoordinator::Take {
    // Fixed at the start: another mode may be picked while this run lasts, and the file must still
    // be collected from the source that was started.
    CaptureMode mode = CaptureMode::systemAudio;
    // When the capture began: the source's start, then its first audio once that is known.
    Date began;
    // Where the clock counts from, on the clock's monotonic seconds: the first audio.
    std::optional<double> clockFrom;
};

// One finishing of one file, from the claim to the last status.
struct CaptureCoordinator::Finishing {
    // Made before the recording is stored and kept through each later step, which finds the
    // recording by it again instead of carrying a copy that could grow stale.
    Uuid id;
    std::filesystem::path fileURL;
    Date capturedAt;
    std::optional<Uuid> folder;
    // The template the recording was stored with.
    std::string category;
    std::vector<std::string> attendees;
    std::vector<std::string> problems;
    bool notesWritten = false;
    // The recording's note run, from its first save to its notes: no other run starts on it meanwhile.
    std::optional<ProcessingTracker::NoteRun> noteRun;
    std::function<void()> done;
};

// The back-up and the Teams message for one stored recording. Finishing and importing both use it,
// so it knows of neither and reports through `done`, handing over the failures it gathered.
struct CaptureCoordinator::Delivery {
    Uuid id;
    std::filesystem::path audioURL;
    bool notesWritten = false;
    std::vector<std::string> problems;
    std::function<void(std::vector<std::string>)> done;
};

// One batch of files, imported one after another. `next` already points past the file being worked
// on, whose entry is the last in `outcome.files`: with three files and the first under way, `next`
// is 1 and one entry exists.
struct CaptureCoordinator::ImportRun {
    std::vector<std::filesystem::path> files;
    std::size_t next = 0;
    std::optional<Uuid> folder;
    ImportOutcome outcome;
};

// Posted callbacks capture `this` beside a weak copy of alive_ and test that copy before they use
// `this`, since they can outlive the coordinator.
CaptureCoordinator::CaptureCoordinator(Dependencies deps)
    : deps_(std::move(deps)), alive_(std::make_shared<int>(0)) {
    selectedTemplate_ = deps_.settings.defaultTheme();
    microphoneStatus_ = deps_.permissions.microphoneStatus();

    std::weak_ptr<int> alive = alive_;
    cancellables_.push_back(deps_.settings.changed.connect([this, alive](std::string_view property) {
        if (property != "defaultTheme") return;
        Executor::main().post([this, alive] {
            // A default changed while a recording runs or starts is passed over, not applied
            // later, so the template picked for that recording stays.
            if (alive.expired() || isRecording_ || isStartingRecording_) return;
            selectedTemplate_ = deps_.settings.defaultTheme();
            publish();
        });
    }));
    cancellables_.push_back(deps_.systemProvider.currentLevelDidChange.connect([this, alive](float level) {
        Executor::main().post([this, alive, level] {
            // Tested here, not when the signal came, because the recording may have ended or the
            // mode changed before this turn of the main thread; a late level would otherwise undo
            // the reset to 0.
            if (alive.expired() || !isRecording_ || captureMode_ != CaptureMode::systemAudio) return;
            setLevel(level);
        });
    }));
    if (deps_.cardProvider)
        cancellables_.push_back(deps_.cardProvider->failureResolved.connect([this](const std::string& sentence) {
            takeBackFailure(sentence);
        }));
    Executor::main().post([this, alive] {
        if (!alive.expired()) refreshSources();
    });
}

namespace {
// Held inside a function so that it exists on first use, whatever order the program's other
// statics are built in.
std::function<std::unique_ptr<CaptureCoordinator>()>& sharedFactory() {
    static std::function<std::unique_ptr<CaptureCoordinator>()> factory;
    return factory;
}
} // namespace

// Has to run before the first successful call of shared(): the instance is built once, so a
// factory installed later changes nothing.
void CaptureCoordinator::installSharedFactory(std::function<std::unique_ptr<CaptureCoordinator>()> factory) {
    sharedFactory() = std::move(factory);
}

// Building inside the static's initialiser gives one instance even when threads race for the first
// call. When the initialiser throws, the static stays unbuilt and the next call tries again.
CaptureCoordinator& CaptureCoordinator::shared() {
    static std::unique_ptr<CaptureCoordinator> instance = [] {
        if (!sharedFactory()) throw std::logic_error("The capture coordinator was used before start-up wired it.");
        return sharedFactory()();
    }();
    return *instance;
}

// The token goes first, so posted callbacks still queued, and any that the cancel sets off, find
// it expired and leave the coordinator alone.
CaptureCoordinator::~CaptureCoordinator() {
    alive_.reset();
    if (streamTask_) streamTask_->cancel();
}

void CaptureCoordinator::publish() { changed.emit(); }

void CaptureCoordinator::setLevel(float level) {
    // The level view eases between levels at about thirty frames a second; more signals than that show nothing.
    constexpr auto kLevelFrame = std::chrono::milliseconds(33);
    currentLevel_ = level;
    const auto now = std::chrono::steady_clock::now();
    // The level is stored before this test, so a reader gets the newest one. After a signal at 0
    // ms, a level at 10 ms is stored in silence and one at 40 ms signals again. A skipped signal
    // is not made up for later.
    if (now - lastLevelSignal_ < kLevelFrame) return;
    lastLevelSignal_ = now;
    levelChanged.emit();
}

// ---- Published setters

void CaptureCoordinator::setCaptureMode(CaptureMode mode) {
    if (mode == CaptureMode::pocketCard && !deps_.cardProvider) return;
    captureMode_ = mode;
    publish();
}

void CaptureCoordinator::setSelectedTemplate(std::string name) {
    selectedTemplate_ = std::move(name);
    publish();
}

void CaptureCoordinator::setSelectedFolderId(std::optional<Uuid> folder) {
    selectedFolderId_ = folder;
    publish();
}

void CaptureCoordinator::setContextFolderId(std::optional<Uuid> folder) {
    contextFolderId_ = folder;
    publish();
}

void CaptureCoordinator::setStatusMessage(std::string text) {
    statusMessage_ = std::move(text);
    publish();
}

void CaptureCoordinator::setShowingFileImporter(bool showing) {
    showingFileImporter_ = showing;
    publish();
}

// ---- Sources

AudioCaptureProvider& CaptureCoordinator::provider(CaptureMode mode) const {
    if (mode == CaptureMode::microphoneOnly) return deps_.micProvider;
    // The card mode without a card source falls through to the system audio, so there is a
    // reference to return in each case.
    if (mode == CaptureMode::pocketCard && deps_.cardProvider) return *deps_.cardProvider;
    return deps_.systemProvider;
}

std::string CaptureCoordinator::sourceName(CaptureMode mode) const {
    if (mode == CaptureMode::microphoneOnly) return deps_.micProvider.activeInputName();
    if (mode == CaptureMode::pocketCard) return provider(mode).deviceName();
    return deps_.systemProvider.selectedSource().name;
}

std::string CaptureCoordinator::deviceName(CaptureMode mode) const {
    std::string name = sourceName(mode);
    if (mode == CaptureMode::systemAudio && deps_.systemProvider.includeMicrophone()) name += " and microphone";
    return name;
}

void CaptureCoordinator::refreshSources() { deps_.systemProvider.refreshSources(); }

void CaptureCoordinator::refreshMicrophoneStatus() {
    microphoneStatus_ = deps_.permissions.microphoneStatus();
    publish();
}

// The request runs on the work executor through its own pointer, leaving `this` untouched until
// the answer is back on the main thread and the token has been tested. `done` runs after the
// status was refreshed, and not at all once the coordinator is gone.
void CaptureCoordinator::requestMicrophoneAccess(std::function<void()> done) {
    std::weak_ptr<int> alive = alive_;
    CapturePermissions* permissions = &deps_.permissions;
    deps_.work.post([this, alive, permissions, done = std::move(done)]() mutable {
        permissions->requestMicrophoneAccess();
        Executor::main().post([this, alive, done = std::move(done)] {
            if (alive.expired()) return;
            refreshMicrophoneStatus();
            if (done) done();
        });
    });
}

bool CaptureCoordinator::isMicrophoneAuthorised() const {
    return deps_.permissions.microphoneStatus() == MicrophoneAuthorisation::authorised;
}

bool CaptureCoordinator::hasScreenRecordingAccess() const { return deps_.permissions.screenCaptureAllowed(); }

// The desktop asks for no capture permission, so there is no pane to open.
void CaptureCoordinator::openScreenRecordingSettings() {
    logLine("Nembit", "this desktop has no screen recording permission to change");
}

void CaptureCoordinator::openMicrophoneSettings() {
    logLine("Nembit", "this desktop has no microphone permission to change");
}

// ---- Recording

bool CaptureCoordinator::shouldAskConsent() const {
    // The flag is set by acceptConsent alone, so one yes lasts until the app quits, while a no is
    // followed by the question again at the next start.
    return deps_.settings.consentReminder() && !consentAskedThisLaunch_;
}

bool CaptureCoordinator::startAsksConsent() const {
    return captureMode_ != CaptureMode::pocketCard && shouldAskConsent();
}

std::string CaptureCoordinator::cardName() const {
    const std::string name = deps_.cardName ? deps_.cardName() : std::string();
    return name.empty() ? std::string(CaptureScreenText::defaultCardName) : name;
}

std::string CaptureCoordinator::cardPhrase() const { return CaptureScreenText::cardPhrase(cardName()); }

std::vector<std::string> CaptureCoordinator::templateChoices() const {
    std::vector<std::string> choices(kBuiltInTemplates.begin(), kBuiltInTemplates.end());
    const std::string theme = deps_.settings.defaultTheme();
    // A default theme outside the built-in names goes last: "Standup" gives six choices,
    // "Interview" leaves the five.
    if (std::find(choices.begin(), choices.end(), theme) == choices.end()) choices.push_back(theme);
    return choices;
}

void CaptureCoordinator::startRecording() {
    // A pending question counts as a start, or a second press would ask again and prepare the
    // source twice.
    if (isRecording_ || isStartingRecording_ || consentPending_) return;
    // The context folder takes the place of the picked one for this start. The pick is put aside
    // here, and each way the start can end has to reach restoreFolderSelection to put it back.
    if (contextFolderId_ && selectedFolderId_ != contextFolderId_) {
        studioFolderBeforeContext_ = selectedFolderId_;
        selectedFolderId_ = contextFolderId_;
        publish();
    }
    if (startAsksConsent()) {
        consentPending_ = true;
        publish();
        // Nothing may listen before everyone has agreed; what the start needs
        // short of a stream is made meanwhile, so it opens its streams at once.
        std::weak_ptr<int> alive = alive_;
        AudioCaptureProvider* source = &provider(captureMode_);
        deps_.work.post([alive, source] {
            if (!alive.expired()) source->prepare();
        });
        return;
    }
    beginRecording();
}

void CaptureCoordinator::acceptConsent() {
    // Noted before the start, so a start that then fails does not bring the question back.
    consentAskedThisLaunch_ = true;
    consentPending_ = false;
    publish();
    beginRecording();
}

void CaptureCoordinator::declineConsent() {
    consentPending_ = false;
    publish();
    restoreFolderSelection();
}

void CaptureCoordinator::restoreFolderSelection() {
    // Several endings of one recording call this. The first puts the pick back and clears it, and
    // the rest find nothing to do, so a folder picked later is not overwritten.
    if (!studioFolderBeforeContext_) return;
    selectedFolderId_ = *studioFolderBeforeContext_;
    studioFolderBeforeContext_.reset();
    publish();
}

void CaptureCoordinator::beginRecording() {
    if (isRecording_ || isStartingRecording_) return;
    // Set before the work is posted, so a second press is turned away while the source is still
    // opening its streams.
    isStartingRecording_ = true;
    lastError_.reset();
    endedEarly_.reset();
    // The clock shows the last recording's time only until the next one is asked for, whether or not it starts.
    const bool timed = elapsedSeconds_ != 0;
    elapsedSeconds_ = 0;
    if (timed) elapsedChanged.emit();
    const CaptureMode mode = captureMode_;
    statusMessage_ = mode == CaptureMode::microphoneOnly ? "Starting the microphone…"
                     : mode == CaptureMode::pocketCard   ? "Connecting to " + cardPhrase() + "…"
                                                         : "Starting the recording…";
    publish();

    std::weak_ptr<int> alive = alive_;
    AudioCaptureProvider* source = &provider(mode);
    // start() waits for the audio system, so it runs on the work executor, where nothing but
    // locals is written. `stream` alone decides the outcome: empty means failed, with the reason
    // in `failure`.
    deps_.work.post([this, alive, source, mode] {
        std::shared_ptr<AudioCaptureEventStream> stream;
        std::string failure;
        bool diskFull = false;
        try {
            stream = source->start();
            if (!stream) failure = "The recording could not be started.";
        } catch (const RecordingFiles::DiskFullError& e) {
            // Caught ahead of the general case to set diskFull, which gives the status line a
            // short form while lastError_ keeps the full sentence.
            failure = e.what();
            diskFull = true;
        } catch (const std::exception& e) {
            failure = e.what();
        }
        Executor::main().post([this, alive, source, mode, stream, failure, diskFull] {
            if (alive.expired()) {
                // Nobody will ever stop it: end the capture rather than record on.
                if (stream) Executor::background().post([source] { source->stop(); });
                return;
            }
            if (stream) onStarted(mode, stream);
            else onStartFailed(failure, diskFull);
        });
    });
}

// The flags, take_ and streamTask_ are all set before consume() listens, because the handlers
// compare their stream and take with them to tell the running recording from an earlier one.
void CaptureCoordinator::onStarted(CaptureMode mode, std::shared_ptr<AudioCaptureEventStream> stream) {
    isStartingRecording_ = false;
    isRecording_ = true;
    elapsedSeconds_ = 0;
    streamMode_ = mode;
    // No percentage equals -1, so the first progress report is shown even at 0%.
    cardPercent_ = -1;
    take_ = std::make_shared<Take>(Take{mode, deps_.clock.now(), std::nullopt});
    const bool card = mode == CaptureMode::pocketCard;
    statusMessage_ = card ? "Copying from " + cardPhrase() + "…" : "Recording " + deviceName(mode);
    publish();
    // A copy's clock runs from its start; a recording's from its first audio,
    // so that the time shown is the time the file holds.
    if (card) {
        take_->clockFrom = deps_.clock.monotonicSeconds();
        startTimer();
    } else {
        // Audio may have arrived while start() was returning, and the source can then say how long
        // ago. If not, clockFrom stays empty, the clock shows 0 and the first audio event tries
        // again.
        noteFirstAudio(take_, false);
    }
    streamTask_ = stream;
    consume(stream, take_);
    // The app is quitting: what started is stored rather than left recording.
    if (isQuitting()) stopRecording();
}

void CaptureCoordinator::onStartFailed(const std::string& description, bool diskFull) {
    isStartingRecording_ = false;
    isRecording_ = false;
    lastError_ = description;
    statusMessage_ = diskFull ? std::string(kNotRecordingDiskFull) : description;
    publish();
    restoreFolderSelection();
    settleQuit();
}

void CaptureCoordinator::startTimer() {
    // Each firing arms the next one. Stopping first keeps a single timer running however often
    // this is called, and stopTimer breaks the chain: a callback that comes after it finds timer_
    // empty.
    stopTimer();
    std::weak_ptr<int> alive = alive_;
    timer_ = std::make_unique<TimerHandle>(deps_.clock.after(Clock::Duration(kTick), [this, alive] {
        if (alive.expired() || !timer_) return;
        if (isRecording_) updateElapsed();
        startTimer();
    }));
}

// Read from the clock rather than counted in ticks: a main thread that is
// late with its ticks never shows less than was recorded.
void CaptureCoordinator::updateElapsed() {
    if (!take_ || !take_->clockFrom) return;
    // With the first audio at clock second 100.0 and the clock now at 112.5, 12.5 is shown; the
    // floor keeps the time from going below zero.
    elapsedSeconds_ = std::max(0.0, deps_.clock.monotonicSeconds() - *take_->clockFrom);
    elapsedChanged.emit();
}

void CaptureCoordinator::noteFirstAudio(const std::shared_ptr<Take>& take, bool heard) {
    // Only the running take's source can say when its audio began.
    if (!take || take->clockFrom || take != take_) return;
    const std::optional<double> ago = provider(take->mode).secondsSinceFirstAudio();
    // `heard` says an audio event has come, which proves that audio began even when the source
    // cannot say when; the moment of the event then counts as the beginning. With neither, the
    // take is left for a later call.
    if (!ago && !heard) return;
    const double since = ago.value_or(0.0);
    // A source that reports 0.4 s at clock second 50.0 gives 49.6, and the date is moved back by
    // the same 0.4 s so that clock and recording agree. Filling clockFrom also makes this happen
    // once per take.
    take->clockFrom = deps_.clock.monotonicSeconds() - since;
    take->began = deps_.clock.now().adding(-since);
    // An event still queued at the stop can settle `began` for the file, yet must not start the
    // timer again.
    if (!isRecording_) return;
    startTimer();
    updateElapsed();
}

void CaptureCoordinator::stopTimer() {
    if (timer_) timer_->cancel();
    timer_.reset();
}

// The handlers hold the stream weakly, since the stream stores them and a strong pointer would
// make the two keep each other alive. They hold the take strongly, so a file completed late is
// stored with its own start even when take_ has been replaced.
void CaptureCoordinator::consume(const std::shared_ptr<AudioCaptureEventStream>& stream,
                                 const std::shared_ptr<Take>& take) {
    std::weak_ptr<int> alive = alive_;
    std::weak_ptr<AudioCaptureEventStream> weakStream = stream;
    const bool card = take->mode == CaptureMode::pocketCard;
    stream->listen(
        Executor::main(),
        [this, alive, weakStream, card, take](const AudioCaptureEvent& event) {
            if (alive.expired()) return;
            if (event.is(AudioCaptureEvent::Kind::audioLevel)) {
                if (!card) noteFirstAudio(take, true);
                setLevel(event.level());
                return;
            }
            if (event.is(AudioCaptureEvent::Kind::bufferReceived)) {
                if (!card) noteFirstAudio(take, true);
                return;
            }
            if (event.is(AudioCaptureEvent::Kind::transferProgress)) {
                if (card && isRecording_ && weakStream.lock() == streamTask_) showCardProgress(event.progress());
                return;
            }
            if (!event.is(AudioCaptureEvent::Kind::stateChanged)) return;
            const AudioCaptureState& state = event.state();
            // This only puts up the message; the recording itself is ended by the end of the
            // stream.
            if (state.is(AudioCaptureState::Kind::failed)) {
                lastError_ = state.reason();
                statusMessage_ = state.reason();
                publish();
            } else if (card && state.is(AudioCaptureState::Kind::completed)) {
                cardCopied(weakStream.lock(), state.fileURL());
            } else if (state.is(AudioCaptureState::Kind::completed)) {
                // Only the running recording's own stream can end it.
                if (isRecording_ && weakStream.lock() == streamTask_) endedByItself();
                // After a stop, collectFile brings the same file as well, and the claim in
                // finishCapture lets the first of the two through. The take's own start goes
                // along, so both give the recording the same date.
                finishCapture(state.fileURL(), {}, take->began);
                settleQuit();
            }
        },
        [this, alive, weakStream, card](const std::optional<std::string>& error) {
            if (alive.expired()) return;
            if (!card) {
                onStreamEnded(weakStream.lock(), error);
                return;
            }
            // The error goes up before endCardCopy runs, which replaces the status only while it
            // still begins with "Copying from ".
            if (error) {
                lastError_ = *error;
                statusMessage_ = *error;
            }
            endCardCopy(weakStream.lock());
        });
}

void CaptureCoordinator::showCardProgress(double fraction) {
    // Cut to whole percent, so 0.427 and 0.429 both read 42 and only the first is published;
    // values outside 0 to 1 are held at the ends.
    const int percent = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 100);
    if (percent == cardPercent_) return;
    cardPercent_ = percent;
    statusMessage_ = "Copying from " + cardPhrase() + ": " + std::to_string(percent) + "%";
    publish();
}

// The card's copy is already in the audio folder with its card time and
// title; the queue adds it to the library and writes its notes.
void CaptureCoordinator::cardCopied(const std::shared_ptr<AudioCaptureEventStream>& stream,
                                    const std::filesystem::path& file) {
    endCardCopy(stream);
    std::optional<AudioRecordingSession> recording = provider(CaptureMode::pocketCard).recordingOf(file);
    if (!recording || !deps_.queueCardCopy) {
        // A source that made no recording of its own is finished like a live one.
        finishCapture(file);
        return;
    }
    // The queue route passes finishCapture by, so it takes the claim itself. It does so only after
    // the test above, because a claim made earlier would make finishCapture refuse the file.
    if (!captureClaims_.claim(file)) return;
    recording->clientFolderId = selectedFolderId_;
    restoreFolderSelection();
    const std::string answer = deps_.queueCardCopy(*recording, selectedTemplate_);
    // This exact text is the queue's refusal; any other answer is taken as accepted.
    if (answer == "not added") {
        const std::string sentence = "The recording was not saved: the library already holds a recording of " +
                                     file.filename().string() + ".";
        lastError_ = sentence;
        statusMessage_ = sentence;
    } else {
        statusMessage_ = "Copied from " + cardPhrase() + ": " + recording->title;
    }
    publish();
    settleQuit();
}

// Error and status are compared separately, since either may have been replaced by later news that
// must stay. With no match nothing is signalled.
void CaptureCoordinator::takeBackFailure(const std::string& sentence) {
    bool shown = false;
    if (lastError_ == sentence) {
        lastError_.reset();
        shown = true;
    }
    if (statusMessage_ == sentence) {
        statusMessage_ = "Ready to record";
        shown = true;
    }
    if (shown) publish();
}

// A copy cannot be stopped half-way; its own ending ends the "recording".
void CaptureCoordinator::endCardCopy(const std::shared_ptr<AudioCaptureEventStream>& stream) {
    // A copy can reach this twice, at its completed state and at the end of its stream. The first
    // call clears both the flag and streamTask_, so the second returns here, as does a stream from
    // an earlier copy.
    if (!isRecording_ || !stream || stream != streamTask_) return;
    stopTimer();
    isRecording_ = false;
    streamTask_.reset();
    // A copy that found its recording in the library already did nothing wrong: it says so once, as its status.
    if (statusMessage_.starts_with("Copying from "))
        statusMessage_ = provider(CaptureMode::pocketCard).lastRunFoundNothingNew()
                             ? CaptureScreenText::nothingNewOnCard(cardName())
                             : "Ready to record";
    publish();
    restoreFolderSelection();
    settleQuit();
}

// The order matters: noteFirstAudio can start the timer, so stopTimer has to follow it, and the
// time is read once more so that elapsedSeconds_ holds the final length that finishCapture passes
// on.
void CaptureCoordinator::endedByItself() {
    noteFirstAudio(take_, false);
    updateElapsed();
    stopTimer();
    isRecording_ = false;
    currentLevel_ = 0;
    endedEarly_ = provider(streamMode_).endedUnexpectedly().value_or(std::string(kEndedOnItsOwn));
    publish();
}

// After a completed state this finds isRecording_ already false and does no more than show an
// error, if there is one.
void CaptureCoordinator::onStreamEnded(const std::shared_ptr<AudioCaptureEventStream>& stream,
                                          const std::optional<std::string>& error) {
    if (error) {
        lastError_ = *error;
        statusMessage_ = *error;
        publish();
    }
    // A stream that ends while still recording, without handing over its
    // file, is a capture that died: end the recording and keep its audio.
    if (!isRecording_ || !stream || stream != streamTask_) return;
    endedByItself();
    // False keeps an error shown above from being replaced by "Ready to record" when there is no
    // file.
    collectFile(take_, false);
}

void CaptureCoordinator::stopRecording() {
    // The card's copy ends by itself; asking the card to stop would only hand
    // back the copy before it.
    if (!isRecording_ || streamMode_ == CaptureMode::pocketCard) return;
    // The time shown ends at the stop, as the file does.
    noteFirstAudio(take_, false);
    updateElapsed();
    stopTimer();
    // Lowered before the source is stopped, so a completed state sent during stop() is not
    // mistaken for a capture that ended by itself.
    isRecording_ = false;
    currentLevel_ = 0;
    statusMessage_ = "Finishing the recording…";
    publish();
    collectFile(take_, true);
}

// Stops the source and finishes whatever it wrote.
void CaptureCoordinator::collectFile(const std::shared_ptr<Take>& take, bool restoreWhenNoFile) {
    std::weak_ptr<int> alive = alive_;
    AudioCaptureProvider* source = &provider(take->mode);
    // Held strongly across the stop. A new recording may begin meanwhile and put its own stream in
    // streamTask_, which is why that is cleared below only if it is still this one.
    std::shared_ptr<AudioCaptureEventStream> stream = streamTask_;
    ++collecting_;
    deps_.work.post([this, alive, source, stream, take, restoreWhenNoFile] {
        std::optional<std::filesystem::path> file;
        try {
            file = source->stop();
        } catch (const std::exception& e) {
            logLine("Nembit", std::string("stopping the capture failed: ") + e.what());
        }
        Executor::main().post([this, alive, stream, file, take, restoreWhenNoFile] {
            if (alive.expired()) return;
            --collecting_;
            // Events still queued are dropped. A completed state among them is not missed, because
            // stop() has returned the file.
            if (stream) stream->cancel();
            if (streamTask_ == stream) streamTask_.reset();
            if (!file) {
                if (restoreWhenNoFile) {
                    statusMessage_ = "Ready to record";
                    publish();
                }
                restoreFolderSelection();
                settleQuit();
                return;
            }
            // Stored here, or already by the source's own completion.
            finishCapture(*file, {}, take->began);
            settleQuit();
        });
    });
}

// ---- Quitting

void CaptureCoordinator::finishBeforeQuit(std::chrono::milliseconds limit, std::function<void()> done) {
    if (isQuitting()) return;
    quitDone_ = done ? std::move(done) : [] {};
    std::weak_ptr<int> alive = alive_;
    quitTimer_ = std::make_unique<TimerHandle>(deps_.clock.after(limit, [this, alive] {
        if (alive.expired() || !isQuitting()) return;
        logLine("Nembit", "quitting before the recording was stored: it took too long");
        // Emptied before it is called, so `done` runs once at most, whether the limit or
        // settleQuit gets there first.
        std::exchange(quitDone_, nullptr)();
    }));
    // A start under way is stopped as soon as it has started.
    if (isRecording_) stopRecording();
    // With nothing left to store this lets the quit go at once; otherwise the step that finishes
    // last does so.
    settleQuit();
}

void CaptureCoordinator::settleQuit() {
    // Called wherever a start, a stop or a measurement ends. It does nothing while more remains,
    // so the callers need not know of each other.
    if (!isQuitting() || hasRecordingToStore()) return;
    if (quitTimer_) quitTimer_->cancel();
    quitTimer_.reset();
    // Posted, so the caller's own work ends before the app does.
    Executor::main().post([done = std::exchange(quitDone_, nullptr)] { done(); });
}

// ---- Finishing

std::optional<AudioRecordingSession> CaptureCoordinator::held(const Uuid& id) const {
    // Returns a copy, so a change takes effect only through store.update. Empty means the library
    // no longer holds the recording, and callers then skip their write.
    for (const auto& recording : deps_.store.recordings())
        if (recording.id == id) return recording;
    return std::nullopt;
}

void CaptureCoordinator::reportStage(const Uuid& id, const std::string& stage) {
    statusMessage_ = stage;
    publish();
    deps_.tracker.setStage(stage, id);
}

void CaptureCoordinator::setStageIfShown(const Uuid& id, const std::string& text) {
    // Imports share the deliveries but get no stage from finishCapture; setting one for them would
    // leave a stage that nothing here clears.
    if (deps_.tracker.stage(id)) deps_.tracker.setStage(text, id);
}

// Stores the recording first and adds to it afterwards, so the library has the audio even if the
// waveform, the meeting, the notes or the deliveries fail. `done` is called for a file already
// claimed, after a refused add, or from finishEnd.
void CaptureCoordinator::finishCapture(const std::filesystem::path& fileURL, std::function<void()> done,
                                       std::optional<Date> capturedAt) {
    if (!captureClaims_.claim(fileURL)) {
        if (done) done();
        return;
    }
    isProcessing_ = true;
    publish();

    auto run = std::make_shared<Finishing>();
    run->id = Uuid::random();
    run->fileURL = fileURL;
    run->done = std::move(done);
    // A recording is made when its capture began, not when it was stopped.
    run->capturedAt = capturedAt.value_or(deps_.clock.now());
    CapturedAudio::Facts facts;
    facts.id = run->id;
    facts.fileURL = fileURL;
    facts.source = AudioCaptureType::liveStream;
    facts.category = selectedTemplate_;
    facts.deviceName = deviceName(captureMode_);
    facts.elapsedSeconds = elapsedSeconds_;
    facts.measuredDuration = audioDuration(fileURL);
    facts.sizeBytes = fileSize(fileURL).value_or(0);
    facts.createdAt = run->capturedAt;
    facts.title = selectedTemplate_ + " (" + localShortTimeText(run->capturedAt) + ")";
    const CapturedAudio captured = CapturedAudio::make(facts);

    // Read before restoreFolderSelection puts the earlier pick back, or the recording would be
    // filed under that folder instead of the context one.
    run->folder = selectedFolderId_;
    run->category = facts.category;
    restoreFolderSelection();

    AudioRecordingSession recording = makeRecordingSession(captured, summaryPlaceholderSaved());
    recording.clientFolderId = run->folder;
    if (!deps_.store.add(recording)) {
        // Nothing was stored, so there is nothing to annotate, archive or send.
        const std::string sentence = "The recording was not saved: the library already holds a recording of " +
                                     fileURL.filename().string() + ".";
        lastError_ = sentence;
        statusMessage_ = sentence;
        isProcessing_ = false;
        publish();
        if (run->done) run->done();
        return;
    }
    deps_.tracker.setStage("Saving the audio…", run->id);
    run->noteRun = deps_.tracker.beginNoteRun(run->id);

    // The waveform reads the whole file, so it is measured off the main thread;
    // a quit waits for it too, or the recording is kept with a flat line.
    std::weak_ptr<int> alive = alive_;
    ++measuring_;
    deps_.fileWork.post([this, alive, run] {
        auto peaks = measureWaveform(run->fileURL, kOverviewWaveformBuckets);
        Executor::main().post([this, alive, run, peaks = std::move(peaks)]() mutable {
            if (alive.expired()) return;
            --measuring_;
            if (peaks && !peaks->empty()) {
                // Looked up again because the recording may have been edited or deleted while the
                // file was being read. Without peaks it simply keeps what it had.
                if (auto stored = held(run->id)) {
                    stored->waveformSamples = std::move(*peaks);
                    deps_.store.update(*stored);
                }
            }
            finishSaved(run);
            settleQuit();
        });
    });
}

// Two callbacks race for the same run, the timer and the calendar. Whichever is first sets
// `settled` and calls finishWithNotes; the other sees the flag and returns, so the notes are
// written once.
void CaptureCoordinator::finishSaved(const std::shared_ptr<Finishing>& run) {
    if (!deps_.settings.calendarMatching()) {
        finishWithNotes(run);
        return;
    }
    // The notes never wait on the calendar for long: past the wait they are
    // written without the meeting, and a late answer is let go.
    struct MeetingWait {
        bool settled = false;
        std::unique_ptr<TimerHandle> timer;
    };
    auto wait = std::make_shared<MeetingWait>();
    std::weak_ptr<int> alive = alive_;
    // The wait owns the timer and the timer its callback, so a strong pointer there would be a
    // cycle. The calendar's callback holds the strong one and keeps the wait alive.
    std::weak_ptr<MeetingWait> waiting = wait;
    wait->timer = std::make_unique<TimerHandle>(deps_.clock.after(kMeetingWait, [this, alive, run, waiting] {
        const auto wait = waiting.lock();
        if (alive.expired() || !wait || wait->settled) return;
        wait->settled = true;
        logLine("Nembit", "the calendar took too long to answer; notes are written without the meeting");
        finishWithNotes(run);
    }));
    // The meeting is the one under way when the capture began, not the one that follows it.
    deps_.calendar.findMeetingAround(run->capturedAt, [this, alive, run, wait](
                                                          std::optional<CalendarManager::Meeting> meeting) {
        if (alive.expired() || wait->settled) return;
        wait->settled = true;
        wait->timer.reset();
        if (meeting) {
            run->attendees = meeting->attendees;
            if (auto stored = held(run->id)) {
                stored->calendarEventTitle = meeting->title;
                stored->calendarAttendees = meeting->attendees;
                deps_.store.update(*stored);
            }
        }
        finishWithNotes(run);
    });
}

void CaptureCoordinator::finishWithNotes(const std::shared_ptr<Finishing>& run) {
    NoteGenerator::Request request;
    request.audioFile = run->fileURL;
    request.clientFolderId = run->folder;
    // A template picked on the recording since it was stored is the user's word for it, over the capture
    // screen's, which is read again now.
    const auto stored = held(run->id);
    // A recording stored as "Meeting" and changed to "Interview" since then gets "Interview"; left
    // as it was, or deleted, it gets whatever the capture screen holds now.
    request.templateName = stored && stored->category != run->category ? stored->category : selectedTemplate_;
    request.attendees = run->attendees;
    request.writeNotes = deps_.settings.autoSummarize();

    std::weak_ptr<int> alive = alive_;
    const Uuid id = run->id;
    request.transcribed = [this, alive, id](const NoteGenerator::Transcription& transcription) {
        if (alive.expired()) return;
        if (auto stored = held(id)) {
            deps_.notes.applyTranscription(transcription, *stored);
            deps_.store.update(*stored);
        }
    };
    deps_.notes.generate(
        request,
        [this, alive, id](const std::string& stage) {
            if (!alive.expired()) reportStage(id, stage);
        },
        [this, alive, run](NoteGenerator::Outcome outcome) {
            if (alive.expired()) return;
            // The captured path serves when the recording is gone from the library; otherwise the
            // stored path is used, which may differ by now.
            std::filesystem::path audio = run->fileURL;
            if (auto stored = held(run->id)) {
                deps_.notes.applyNotes(outcome, *stored);
                if (outcome.summarySkipped) stored->summary = summaryPlaceholderTranscribed();
                deps_.store.update(*stored);
                audio = stored->localAudioURL;
            }
            // The back-up and the delivery that follow are no note run.
            if (run->noteRun) deps_.tracker.endNoteRun(run->id, *run->noteRun);
            run->noteRun.reset();
            run->problems = outcome.problems;
            // Keeps deliverToTeams from sending the placeholder as if it were notes.
            run->notesWritten = !outcome.summarySkipped;
            deliverAfterRecording(run->id, audio, run->notesWritten,
                                  [this, alive, run](std::vector<std::string> problems) {
                                      if (alive.expired()) return;
                                      run->problems.insert(run->problems.end(), problems.begin(), problems.end());
                                      finishEnd(run);
                                  });
        });
}

void CaptureCoordinator::sayOnceSaved(const Uuid& id, std::vector<std::string> problems, std::string saved) {
    // savedLater_ holds one watch at a time; the callers disconnect the old one first. They leave
    // the unsaved sentence out of `problems`, so once the write succeeds only the other warnings
    // remain.
    savedLater_ = deps_.store.saveStatusChanged.connect(
        [this, id, problems = std::move(problems), saved = std::move(saved)] {
            // Another message has been put up since, and old news must not replace it. Once a
            // closing message below is shown, this test also silences the signals that follow.
            if (statusMessage_ != kNotSavedYet) return;
            // Deleted while it waited: nothing of it is left to save once the library is written.
            if (!deps_.store.recording(id) && !deps_.store.saveProblem()) {
                lastError_ = std::nullopt;
                statusMessage_ = "Ready to record";
                publish();
                return;
            }
            // Not each signal means that this recording is written; the watch then waits for the
            // next.
            if (!deps_.store.holdsSavedRecording(id)) return;
            lastError_ = problems.empty() ? std::nullopt : std::optional(text::joinedSentences(problems));
            statusMessage_ = saved;
            publish();
        });
}

void CaptureCoordinator::finishEnd(const std::shared_ptr<Finishing>& run) {
    // What it says follows the write that holds the recording.
    if (deps_.store.savingInBackground() || deps_.store.isLoading()) {
        std::weak_ptr<int> alive = alive_;
        // Calls itself again after the write, and waits once more if another has begun by then.
        deps_.store.whenWritten([this, alive, run] {
            if (!alive.expired()) finishEnd(run);
        });
        return;
    }
    // Kept in memory only while the library cannot be written: not saved, and that is said first.
    const auto unsaved = deps_.store.holdsSavedRecording(run->id) ? std::nullopt : deps_.store.saveProblem();
    savedLater_.disconnect();
    if (unsaved) {
        std::vector<std::string> said{*unsaved};
        said.insert(said.end(), run->problems.begin(), run->problems.end());
        lastError_ = text::joinedSentences(said);
        statusMessage_ = kNotSavedYet;
        sayOnceSaved(run->id, run->problems, run->problems.empty() ? "Saved to Notes." : "Saved with warnings");
    } else if (!run->problems.empty()) {
        lastError_ = text::joinedSentences(run->problems);
        statusMessage_ = "Saved with warnings";
    } else {
        statusMessage_ = "Saved to Notes.";
    }
    // Reached saved or not, with warnings or without, so neither the stage nor isProcessing_
    // outlives the finishing.
    deps_.tracker.clearStage(run->id);
    isProcessing_ = false;
    publish();
    if (run->done) run->done();
}

void CaptureCoordinator::finishImport(const std::shared_ptr<ImportRun>& run, const Uuid& id, const std::string& title,
                                      std::vector<std::string> problems) {
    // Held in memory only while the library cannot be written: said first.
    const auto unsaved = deps_.store.holdsSavedRecording(id) ? std::nullopt : deps_.store.saveProblem();
    savedLater_.disconnect();
    if (unsaved) {
        // The entry importNext added last belongs to this file, since the next one is not begun
        // until the end of this method.
        run->outcome.files.back().unsaved = true;
        sayOnceSaved(id, problems, problems.empty() ? "Imported " + title : "Imported with warnings");
        // Added after sayOnceSaved has taken its copy, so the sentence is gone once the library
        // has been written.
        problems.insert(problems.begin(), *unsaved);
    }
    if (!problems.empty()) {
        lastError_ = text::joinedSentences(problems);
        run->outcome.files.back().problem = lastError_;
        statusMessage_ = unsaved ? kNotSavedYet : "Imported with warnings";
    } else {
        statusMessage_ = "Imported " + title;
    }
    publish();
    importNext(run);
}

// Backs up first, then sends to Teams, and collects failures instead of stopping at them: a failed
// back-up still lets the message go out. `done` receives whatever went wrong, or an empty list.
void CaptureCoordinator::deliverAfterRecording(const Uuid& id, const std::filesystem::path& audioURL,
                                                  bool notesWritten,
                                                  std::function<void(std::vector<std::string>)> done) {
    auto run = std::make_shared<Delivery>();
    run->id = id;
    run->audioURL = audioURL;
    run->notesWritten = notesWritten;
    run->done = std::move(done);

    if (!deps_.canArchive || !deps_.canArchive()) {
        deliverToTeams(run);
        return;
    }
    const std::string text = "Backing up to your archive…";
    statusMessage_ = text;
    publish();
    setStageIfShown(id, text);

    const AppSettings& settings = deps_.settings;
    CloudflareR2Uploader::Request request;
    request.file = audioURL;
    request.recordingId = id;
    request.bucketName = settings.r2BucketName();
    request.accountId = settings.r2AccountId();
    request.accessKeyId = settings.r2AccessKeyId();
    request.secretAccessKey = settings.r2SecretAccessKey();
    request.serviceAddress = deps_.serviceBaseURL;
    request.bearerToken = deps_.account.bearerToken();
    std::weak_ptr<int> alive = alive_;
    deps_.archive.upload(std::move(request), [this, alive, run](CloudflareR2Uploader::Uploaded uploaded,
                                                                std::exception_ptr error) {
        if (alive.expired()) return;
        if (error) {
            run->problems.push_back("The audio was not backed up to your archive: " + sentenceOf(error));
        } else if (auto stored = held(run->id)) {
            stored->r2RemotePath = uploaded.key;
            stored->isSyncedToR2 = true;
            deps_.store.update(*stored);
        }
        deliverToTeams(run);
    });
}

void CaptureCoordinator::deliverToTeams(const std::shared_ptr<Delivery>& run) {
    const auto finish = [run] {
        if (run->done) run->done(run->problems);
    };
    const std::string webhook = deps_.settings.teamsWebhookUrl();
    std::optional<AudioRecordingSession> stored = held(run->id);
    // Each condition is needed: notes written, sending switched on, an address given, and a
    // recording still held with text to send. Missing one is a choice or an absence rather than an
    // error, so the delivery ends without a problem noted.
    if (!run->notesWritten || !deps_.settings.sendSummariesToTeams() || text::isBlank(webhook) || !stored ||
        !stored->summary || stored->summary->empty()) {
        finish();
        return;
    }
    const std::string text = "Sending the notes to Microsoft Teams…";
    statusMessage_ = text;
    publish();
    setStageIfShown(run->id, text);

    std::weak_ptr<int> alive = alive_;
    deps_.teams.deliver(webhook, stored->title, stored->summary.value_or(""),
                         stored->actionItems.value_or(std::vector<ActionItem>{}), stored->sourceDeviceName,
                         [this, alive, run, finish](std::exception_ptr error) {
                             if (alive.expired()) return;
                             if (error) {
                                 run->problems.push_back("The notes were not sent to Teams: " + sentenceOf(error));
                             } else if (auto again = held(run->id)) {
                                 // Looked up again rather than reusing `stored`, which was copied
                                 // before the send; writing that back would undo changes made
                                 // meanwhile.
                                 again->isDispatchedToTeams = true;
                                 again->teamsDispatchedAt = deps_.clock.now();
                                 deps_.store.update(*again);
                             }
                             finish();
                         });
}

// ---- Import

void CaptureCoordinator::importAudioFiles(std::vector<std::filesystem::path> files, std::optional<Uuid> folder) {
    // Refused while a recording is being finished or another import runs, since both use
    // isProcessing_ and the same status line.
    if (files.empty() || isProcessing_) return;
    isProcessing_ = true;
    isImporting_ = true;
    lastError_.reset();
    publish();

    auto run = std::make_shared<ImportRun>();
    run->files = std::move(files);
    // First the folder given by the caller, then the context folder, then the picked one. It is
    // settled once, so a selection changed during the run does not split the batch.
    run->folder = folder ? folder : (contextFolderId_ ? contextFolderId_ : selectedFolderId_);
    std::weak_ptr<int> alive = alive_;
    Executor::main().post([this, alive, run] {
        if (!alive.expired()) importNext(run);
    });
}

// Takes one file per call. finishImport or the failure path below calls it for the next, so files
// are imported strictly in turn and the last call closes the run.
void CaptureCoordinator::importNext(const std::shared_ptr<ImportRun>& run) {
    if (run->next >= run->files.size()) {
        isProcessing_ = false;
        isImporting_ = false;
        publish();
        importEnded(run->outcome);
        return;
    }
    const std::filesystem::path file = run->files[run->next++];
    run->outcome.files.push_back({file.filename().string(), std::nullopt, std::nullopt});
    statusMessage_ = "Importing " + file.filename().string() + "…";
    publish();

    std::weak_ptr<int> alive = alive_;
    auto status = [this, alive](const std::string& text) {
        if (!alive.expired()) setStatusMessage(text);
    };
    auto done = [this, alive, run](std::optional<AudioRecordingSession> recording, std::vector<std::string> noted,
                                   std::exception_ptr error) {
        if (alive.expired()) return;
        // One bad file does not end the batch: its reason goes into the outcome and the next file
        // is taken. Having no recording is a failure even when no error came with it.
        if (error || !recording) {
            lastError_ = error ? sentenceOf(error) : std::string("The file could not be imported.");
            run->outcome.files.back().problem = lastError_;
            statusMessage_ = "Import failed";
            publish();
            importNext(run);
            return;
        }
        const std::string title = recording->title;
        run->outcome.files.back().title = title;
        // `true` leaves it to the stored summary whether there is anything to send: an import
        // without one goes no further than the back-up.
        deliverAfterRecording(recording->id, recording->localAudioURL, true,
                              [this, alive, run, title, id = recording->id,
                               noted = std::move(noted)](std::vector<std::string> problems) {
                                  if (alive.expired()) return;
                                  // What went wrong with its transcript or notes, then with its deliveries,
                                  // as after a recording.
                                  problems.insert(problems.begin(), noted.begin(), noted.end());
                                  // What it says follows the write that holds the recording.
                                  deps_.store.whenWritten([this, alive, run, title, id, problems] {
                                      if (!alive.expired()) finishImport(run, id, title, problems);
                                  });
                              });
    };
    if (!deps_.importFile) {
        // Goes through the same handler as any failed import, so each file of the batch is listed
        // with this sentence.
        done(std::nullopt, {}, std::make_exception_ptr(Error("Importing audio files is not available.")));
        return;
    }
    deps_.importFile(file, run->folder, std::move(status), std::move(done));
}

} // namespace nembit
