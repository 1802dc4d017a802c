/*
 * Runs a dictation from the record action to text that can be rewritten, copied, saved or sent. A
 * start passes microphone access, speech authorisation and the audio start in turn, then a
 * recognition task feeds results to apply, which rebuilds the text from the committed part plus
 * the current request's new words. When a result is final, its words are committed and a fresh
 * request takes over while dictation goes on. Two counters keep late callbacks out: startAttempt_
 * for starts under way and generation_ for recognition results. Callbacks also hold a weak
 * reference to alive_, so they do nothing after destruction.
 */
#include "capture/QuickDictationModel.h"

#include "base/Clock.h"
#include "base/Executor.h"
#include "base/Text.h"
#include "platform/audio/DictationAudioEngine.h"
#include "capture/DictationText.h"
#include "capture/DictationAudio.h"
#include "platform/speech/SpeechAuthorisation.h"
#include "platform/speech/SpeechRecognitionRequest.h"
#include "platform/speech/SpeechRecognizer.h"

#include <sstream>

namespace nembit {

namespace {

// On-device recognition is required here, which is why startDictation refuses a recogniser that
// does not support it.
std::shared_ptr<SpeechRecognitionRequest> makeRequest() {
    auto request = std::make_shared<SpeechRecognitionRequest>();
    request->shouldReportPartialResults = true;
    request->requiresOnDeviceRecognition = true;
    return request;
}

// Splits on whitespace exactly as newWords does, so a count taken here skips the same words there.
std::size_t wordCount(const std::string& text) {
    std::istringstream in(text);
    std::size_t n = 0;
    for (std::string word; in >> word;) ++n;
    return n;
}

} // namespace

// Wraps a callback so that it does nothing once the model is gone.
template <typename F>
auto QuickDictationModel::guarded(F f) {
    // The weak reference expires with alive_, so the captured `this` is not touched after the
    // model is destroyed.
    return [weak = std::weak_ptr<int>(alive_), f = std::move(f)](auto&&... args) mutable {
        if (weak.lock()) f(std::forward<decltype(args)>(args)...);
    };
}

QuickDictationModel::QuickDictationModel(Dependencies dependencies) : deps_(std::move(dependencies)) {
    if (!deps_.requestMicrophoneAccess) {
        // Desktops here have no microphone permission: the answer is yes.
        deps_.requestMicrophoneAccess = [](std::function<void(bool)> done) {
            Executor::main().post([done = std::move(done)] { done(true); });
        };
    }
    if (!deps_.ensureSpeechAuthorisation) deps_.ensureSpeechAuthorisation = &SpeechAuthorisation::ensure;
    if (deps_.audio) {
        // The handler only posts, and liveness is checked again inside the posted step because the
        // model may go between the two.
        configurationConnection_ = deps_.audio->engine().configurationChanged.connect(
            [this, weak = std::weak_ptr<int>(alive_)] {
                Executor::main().post([this, weak] {
                    if (weak.lock()) microphoneTaken();
                });
            });
    }
}

QuickDictationModel::~QuickDictationModel() {
    configurationConnection_.disconnect();
    if (request_) request_->endAudio();
    if (task_) task_->cancel();
    if (isDictating_ && deps_.audio) deps_.audio->stop(nullptr);
}

bool QuickDictationModel::canSendToTeams() const {
    return !text_.empty() && deps_.teamsWebhookUrl && !deps_.teamsWebhookUrl().empty();
}

bool QuickDictationModel::canSave() const { return !nembit::text::trimmed(text_).empty(); }

std::string QuickDictationModel::sendToTeamsHelp() const {
    const bool connected = deps_.teamsWebhookUrl && !deps_.teamsWebhookUrl().empty();
    return connected ? "Send this to your Teams channel" : "Connect Teams in Settings \u203A Connections first";
}

void QuickDictationModel::toggleDictation() {
    if (isStarting_) return;
    if (isDictating_) {
        stopDictation();
    } else {
        startDictation();
    }
}

// Ends a start that did not succeed. The text stays as it was, so only the notice and the starting
// flag change.
void QuickDictationModel::fail(std::string message) {
    notice_ = Notice{std::move(message), Toast::Kind::failure};
    isStarting_ = false;
    changed();
}

// Makes the recogniser on first use and keeps the outcome, even a null one, so the locale is read
// once per model. When the wanted locale yields nothing, en-US is tried before giving up.
SpeechRecognizer* QuickDictationModel::recognizer() {
    if (!recognizerMade_ && deps_.makeRecognizer) {
        recognizerMade_ = true;
        const std::string locale = deps_.localeCode ? deps_.localeCode() : std::string("en-US");
        recognizer_ = deps_.makeRecognizer(locale);
        if (!recognizer_ && locale != "en-US") recognizer_ = deps_.makeRecognizer("en-US");
    }
    return recognizer_.get();
}

void QuickDictationModel::startDictation() {
    isStarting_ = true;
    // Each later step compares its captured number with the member. If a stop raises it from 4 to
    // 5 while the permission question is open, the answer for 4 is dropped.
    const std::uint64_t attempt = ++startAttempt_;
    notice_.reset();
    changed();
    deps_.requestMicrophoneAccess(guarded([this, attempt](bool granted) {
        if (attempt != startAttempt_) return;
        if (!granted) return fail(microphoneNeededMessage());
        deps_.ensureSpeechAuthorisation(guarded([this, attempt](int status) {
            if (attempt != startAttempt_) return;
            if (status != SpeechAuthorisation::kAuthorised) return fail(speechNeededMessage());
            SpeechRecognizer* speech = recognizer();
            if (!speech || !speech->isAvailable() || !deps_.audio) return fail(kNotAvailable);
            if (!speech->supportsOnDeviceRecognition()) return fail(std::string(DictationText::onDeviceLanguageMessage));
            // New speech continues the untoned text, so a rewrite shown in text_ does not become
            // part of what later tones start from.
            committed_ = raw_;
            auto request = makeRequest();
            deps_.audio->start(request, guarded([this, request, attempt](std::optional<std::string> error) {
                if (attempt != startAttempt_) {
                    // Stopped while the input was starting: nothing may keep listening,
                    // unless a newer start owns the input by now.
                    if (!error && !isStarting_ && !isDictating_) deps_.audio->stop(nullptr);
                    return;
                }
                if (error) return fail(kCouldNotStart + *error);
                request_ = request;
                isDictating_ = true;
                beginTask(request);
                isStarting_ = false;
                changed();
            }));
        }));
    }));
}

// Makes a new task the one whose results count. The absorbed count refers to the words of one
// request, so it goes back to zero along with heard_.
void QuickDictationModel::beginTask(std::shared_ptr<SpeechRecognitionRequest> request) {
    const auto generation = ++generation_;
    heard_.clear();
    absorbedWords_ = 0;
    SpeechRecognizer* speech = recognizer();
    if (!speech) {
        task_.reset();
        return;
    }
    task_ = speech->recognitionTask(
        std::move(request), [this, weak = std::weak_ptr<int>(alive_), generation](
                                std::optional<SpeechRecognitionResult> result, std::optional<std::string> error) {
            // Results are moved to the main executor before they touch the model, and apply then
            // compares the generation captured when the task began.
            Executor::main().post([this, weak, generation, result = std::move(result), error = std::move(error)] {
                if (weak.lock()) apply(generation, result, error);
            });
        });
}

// Drops the leading words an edit has already taken into committed_. With absorbedWords_ at 3,
// "send the report today please" gives "today please"; a result of three words or fewer gives an
// empty string.
std::string QuickDictationModel::newWords(const std::string& recognised) const {
    if (absorbedWords_ == 0) return recognised;
    std::istringstream in(recognised);
    std::string out, word;
    for (std::size_t skipped = 0; in >> word;) {
        if (skipped < absorbedWords_) {
            ++skipped;
            continue;
        }
        if (!out.empty()) out += ' ';
        out += word;
    }
    return out;
}

void QuickDictationModel::apply(unsigned long long generation, std::optional<SpeechRecognitionResult> result,
                                std::optional<std::string> error) {
    // A result posted before a stop or a save must not bring old words back.
    if (generation != generation_) return;
    if (result) {
        // A result carries the whole text of its request so far, so it replaces the previous one
        // instead of being appended.
        heard_ = result->formattedString;
        text_ = raw_ = DictationText::join(committed_, newWords(heard_));
        // The text has just been rebuilt from unrewritten words, so a tone chosen during dictation
        // falls back to original.
        tone_ = DictationTone::original;
    }
    // Any result that came with the error is already in the text. stopDictation fires `changed`
    // itself.
    if (error) return stopDictation();
    if (result && result->isFinal && isDictating_) {
        // Moves the finished request's words into the base before beginTask clears heard_,
        // otherwise the next request's first result would replace them.
        committed_ = DictationText::join(committed_, newWords(result->formattedString));
        text_ = raw_ = DictationText::join(committed_, "");
        tone_ = DictationTone::original;
        continueWithNewRequest();
    }
    changed();
}

void QuickDictationModel::continueWithNewRequest() {
    if (!isDictating_ || !recognizer()) return;
    ++generation_; // the ended task has nothing more to say
    auto request = makeRequest();
    deps_.audio->use(request, guarded([this, request] {
        // Dictation may have been stopped before the input switched to the new request, and a task
        // begun then would listen for nobody.
        if (!isDictating_) return;
        request_ = request;
        beginTask(request);
    }));
}

// Can be called in any state, and keeps the text. Raising generation_ discards results already
// posted by the cancelled task.
void QuickDictationModel::stopDictation() {
    // A start still under way is only invalidated here. Its audio callback sees the old attempt
    // number and releases the input itself.
    if (isStarting_) {
        isStarting_ = false;
        ++startAttempt_;
    }
    if (request_) request_->endAudio();
    if (task_) task_->cancel();
    request_.reset();
    task_.reset();
    ++generation_;
    heard_.clear();
    absorbedWords_ = 0;
    if (isDictating_) {
        isDictating_ = false;
        deps_.audio->stop(nullptr);
    }
    changed();
}

void QuickDictationModel::chooseTone(DictationTone tone) {
    // raw_ is taken only when leaving the original tone. Going from one tone straight to another
    // therefore rewrites the user's words, not the first rewrite.
    if (tone_ == DictationTone::original) raw_ = text_;
    tone_ = tone;
    if (!nembit::text::trimmed(raw_).empty()) text_ = DictationText::rewrite(raw_, tone);
    changed();
}

void QuickDictationModel::editText(const std::string& text) {
    // Setting the same text again is not an edit, so it must not reset the tone or overwrite raw_
    // with rewritten text.
    if (text == text_) return;
    text_ = text;
    // The edited text is the user's own from now on: tones start from it,
    // recognised words go after it and the next start continues it.
    raw_ = text;
    tone_ = DictationTone::original;
    if (isDictating_) {
        committed_ = text;
        // The running request will repeat its earlier words. If "send the report" was heard before
        // the edit, the count is 3 and a following "send the report today" adds only "today".
        absorbedWords_ = wordCount(heard_);
    }
    changed();
}

void QuickDictationModel::copy() {
    if (deps_.copyToClipboard) deps_.copyToClipboard(text_);
    notice_ = Notice{kCopied, Toast::Kind::success};
    changed();
}

void QuickDictationModel::sendToTeams() {
    teamsStatus_.reset();
    // Clears the previous outcome on screen before the send, whose answer may come later.
    changed();
    if (!deps_.sendToTeams || !deps_.teamsWebhookUrl) {
        teamsStatus_ = Notice{"Teams is not connected.", Toast::Kind::failure};
        return changed();
    }
    Clock& clock = deps_.clock ? *deps_.clock : Clock::system();
    const std::string title = "Dictation, " + DictationText::dateTimeText(clock.now());
    deps_.sendToTeams(deps_.teamsWebhookUrl(), title, text_, guarded([this](std::optional<std::string> error) {
                          teamsStatus_ = error ? Notice{*error, Toast::Kind::failure} : Notice{kSentToTeams, Toast::Kind::success};
                          changed();
                      }));
}

std::string QuickDictationModel::notSavedYetMessage(SaveFailure::Cause cause) {
    if (cause == SaveFailure::Cause::diskFull)
        return "Not saved yet: the disk is full. The note is kept, and saved as soon as there is room.";
    if (cause == SaveFailure::Cause::blocked)
        return "Not saved yet: your library could not be read as nembit opened. The note is kept for its next start.";
    return "Not saved yet: your library could not be written. The note is kept, and nembit keeps trying to save it.";
}

void QuickDictationModel::saveNote() {
    // Stopping first fixes the text, so no late result can change it during the save or refill it
    // after it is cleared.
    stopDictation();
    const bool saved = deps_.saveMemo && deps_.saveMemo(text_);
    // On failure the text is left in place so the user can save again.
    if (!saved) {
        notice_ = Notice{kNotSaved, Toast::Kind::failure};
        return changed();
    }
    // In the library, so not to be saved twice, but not called saved while only memory holds it: what it says
    // follows the write that holds it.
    notice_.reset();
    text_.clear();
    raw_.clear();
    committed_.clear();
    tone_ = DictationTone::original;
    // The library's state is asked when this runs, not now, so the notice reflects how the write
    // ended.
    auto tell = guarded([this] {
        const auto unsaved = deps_.notSavedYet ? deps_.notSavedYet() : std::nullopt;
        notice_ = unsaved ? Notice{notSavedYetMessage(*unsaved), Toast::Kind::failure} : Notice{kSaved, Toast::Kind::success};
        changed();
    });
    if (!deps_.whenWritten) return tell();
    // Shows the emptied editor while the write is still pending.
    changed();
    deps_.whenWritten(std::move(tell));
}

void QuickDictationModel::microphoneTaken() {
    if (!isDictating_) return;
    // The notice is set after the stop, and the second `changed` makes it visible.
    stopDictation();
    notice_ = Notice{std::string(DictationText::microphoneTakenMessage), Toast::Kind::failure};
    changed();
}

} // namespace nembit
