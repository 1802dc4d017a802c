/*
 * Turns a stream of samples into partial and final texts with PocketSphinx. A recogniser owns one
 * shared Model; a task it creates starts a detached worker that locks the model, loads it if
 * needed, pulls blocks from the request and feeds them to the decoder in small steps. Results and
 * errors reach the caller through report, which drops them once the task is cancelled. The model
 * mutex is held for a task's whole run, so a second task waits its turn, and the shared pointers
 * keep model, request and state alive until the worker is done.
 */
#include "platform/speech/PocketSphinxRecognizer.h"

#include "base/Log.h"
#include "platform/speech/SpeechRecognitionRequest.h"

#include <pocketsphinx.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>
#include <thread>
#include <vector>

namespace nembit {

namespace fs = std::filesystem;

namespace {

// 64 ms of audio at 16 kHz. Between steps the worker looks for a stop, a pause and a new partial
// text.
constexpr std::size_t kStepSamples = 1024;
// The decoder's frame rate (its default -frate).
constexpr double kFramesPerSecond = 100.0;
constexpr const char* kUnavailable = "Speech recognition is not available right now.";

struct ModelFiles {
    fs::path acoustic, languageModel, dictionary;
    bool present() const {
        std::error_code ec;
        // The error_code overloads make a missing or unreadable path count as absent instead of
        // throwing.
        return fs::is_directory(acoustic, ec) && fs::is_regular_file(languageModel, ec) &&
               fs::is_regular_file(dictionary, ec);
    }
};

ModelFiles filesFor(const fs::path& folder, const std::string& code) {
    // For "en-us" these are the folder en-us and the files en-us.lm.bin and cmudict-en-us.dict,
    // all inside `folder`.
    return {folder / code, folder / (code + ".lm.bin"), folder / ("cmudict-" + code + ".dict")};
}

} // namespace

// The language model, loaded once and shared by every task of the recogniser.
struct PocketSphinxRecognizer::Model {
    ModelFiles files;
    std::mutex mutex; // held by the task that decodes
    ps_decoder_t* decoder = nullptr;
    cmd_ln_t* config = nullptr;
    bool failed = false;
    // Every sample the decoder has processed, for placing words in a task's audio.
    std::int64_t samplesTaken = 0;

    ~Model() {
        if (decoder) ps_free(decoder);
        if (config) cmd_ln_free_r(config);
    }

    // Called with `mutex` held.
    ps_decoder_t* load() {
        // A failed load is remembered, so later tasks get null at once instead of trying the same
        // files again.
        if (decoder || failed) return decoder;
        const std::string hmm = files.acoustic.string(), lm = files.languageModel.string(),
                          dict = files.dictionary.string();
        config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(), "-dict", dict.c_str(),
                             "-logfn", "/dev/null", nullptr);
        decoder = config ? ps_init(config) : nullptr;
        if (!decoder) {
            failed = true;
            logLine("Speech", "could not load the speech model at " + files.acoustic.string());
        }
        return decoder;
    }
};

namespace {

// The caller's handle on one recognition. The worker shares State but not the task object, so the
// task may be destroyed while the worker is still loading or decoding.
class PocketSphinxTask final : public SpeechRecognitionTask {
public:
    PocketSphinxTask(std::shared_ptr<PocketSphinxRecognizer::Model> model,
                     std::shared_ptr<SpeechRecognitionRequest> request, SpeechResultHandler handler)
        : state_(std::make_shared<State>()) {
        state_->handler = std::move(handler);
        // Detached so that cancelling never waits for a model load on the caller's thread;
        // the worker owns everything it touches.
        std::thread([state = state_, model = std::move(model), request = std::move(request)] {
            state->workerId = std::this_thread::get_id();
            run(*state, *model, *request);
        }).detach();
    }
    ~PocketSphinxTask() override { cancel(); }

    void cancel() override {
        // The stop is requested before the mutex is taken: a report that gets the mutex after this
        // call sees the stop and stays silent.
        state_->stop.request_stop();
        // A handler may cancel its own task. The worker then already holds handlerMutex in report,
        // and locking it again would deadlock.
        if (std::this_thread::get_id() == state_->workerId) return;
        std::lock_guard lock(state_->handlerMutex); // waits out a handler call in flight
    }

private:
    struct State {
        std::stop_source stop;
        std::mutex handlerMutex;
        SpeechResultHandler handler;
        std::atomic<std::thread::id> workerId;
    };

    static void report(State& state, std::optional<SpeechRecognitionResult> result, std::optional<std::string> error) {
        std::lock_guard lock(state.handlerMutex);
        // Checked under the mutex, so that a cancel can't return between this check and the
        // handler call.
        if (state.stop.stop_requested()) return;
        state.handler(std::move(result), std::move(error));
    }

    struct Word {
        std::string text;
        double start, duration;
        float confidence;
    };

    // The words of the utterance just ended, `offset` seconds added to the decoder's times.
    static void collectWords(ps_decoder_t* ps, double offset, std::vector<Word>& words) {
        logmath_t* logmath = ps_get_logmath(ps);
        // PocketSphinx frees the iterator when it runs off the end, so the loop has to go on to
        // null and must not be left early.
        for (ps_seg_t* seg = ps_seg_iter(ps); seg; seg = ps_seg_next(seg)) {
            std::string word = ps_seg_word(seg) ? ps_seg_word(seg) : "";
            // Silence, breath and noise fillers are not words.
            if (word.empty() || word.front() == '<' || word.front() == '[' || word.front() == '+') continue;
            // The dictionary marks alternative pronunciations with a number, so "read(2)" becomes
            // "read".
            if (const auto paren = word.find('('); paren != std::string::npos && paren > 0) word.erase(paren);
            int startFrame = 0, endFrame = 0;
            ps_seg_frames(seg, &startFrame, &endFrame);
            int32 acoustic = 0, language = 0, backoff = 0;
            const double posterior = logmath_exp(logmath, ps_seg_prob(seg, &acoustic, &language, &backoff));
            // The end frame is inclusive, hence the added one: frames 10 to 19 are 10 frames, or
            // 0.1 seconds.
            words.push_back({std::move(word), offset + startFrame / kFramesPerSecond,
                             std::max(0, endFrame - startFrame + 1) / kFramesPerSecond,
                             static_cast<float>(std::clamp(posterior, 0.0, 1.0))});
        }
    }

    static SpeechRecognitionResult finalResult(const std::vector<Word>& words) {
        std::string joined;
        for (const auto& w : words) joined += (joined.empty() ? "" : " ") + w.text;
        SpeechRecognitionResult result{PocketSphinxRecognizer::format(joined), true, {}};
        // The formatted text keeps one word per recognised word, so its pieces line up.
        std::size_t at = 0;
        for (const auto& w : words) {
            const std::size_t end = std::min(result.formattedString.size(), at + w.text.size());
            result.segments.push_back({result.formattedString.substr(at, end - at), w.start, w.duration, w.confidence});
            at = end + 1;
        }
        return result;
    }

    static void run(State& state, PocketSphinxRecognizer::Model& model, SpeechRecognitionRequest& request) {
        const std::stop_token stop = state.stop.get_token();
        // Waits for a task that is still decoding. This wait doesn't watch the stop token, so a
        // task cancelled here ends only after it has got the mutex.
        std::unique_lock decoding(model.mutex);
        ps_decoder_t* ps = model.load();
        if (!ps) return report(state, std::nullopt, std::string(kUnavailable));
        if (ps_start_utt(ps) < 0) return report(state, std::nullopt, std::string(kUnavailable));

        std::string lastPartial;
        bool wasInSpeech = false;
        std::vector<Word> words;
        // The decoder numbers frames from the first sample it ever took,
        // pauses and earlier tasks included.
        const std::int64_t taskStart = model.samplesTaken;
        // Closes the utterance and adds its words to those gathered so far. The negative offset
        // makes times relative to this task: if it began after 32000 samples, a word at frame 250
        // is placed at 2.5 - 2.0 = 0.5 seconds.
        auto endUtterance = [&] {
            ps_end_utt(ps);

            collectWords(ps, -double(taskStart) / SpeechRecognitionRequest::kSampleRate, words);
        };
        auto finish = [&] {
            endUtterance();
            report(state, finalResult(words), std::nullopt);
        };

        std::vector<std::int16_t> block;
        while (request.nextBlock(block, stop)) {
            for (std::size_t at = 0; at < block.size(); at += kStepSamples) {
                // Leaves the inner loop only; nextBlock then returns false for the same stop and
                // ends the outer one.
                if (stop.stop_requested()) break;
                const std::size_t n = std::min(kStepSamples, block.size() - at);
                if (ps_process_raw(ps, block.data() + at, n, FALSE, FALSE) < 0) {
                    // An open utterance has to be closed on each way out, as the next task starts
                    // its own on the same decoder.
                    ps_end_utt(ps);
                    return report(state, std::nullopt, std::string("Speech recognition stopped unexpectedly."));
                }
                model.samplesTaken += static_cast<std::int64_t>(n);
                const bool inSpeech = ps_get_in_speech(ps) != 0;
                // Only the change from speech to silence counts as a pause, so silence before the
                // first word doesn't end the task.
                if (wasInSpeech && !inSpeech) {
                    if (!request.recognisesWholeAudio) return finish(); // the speaker paused
                    // A file goes on: each stretch of speech is its own utterance.
                    endUtterance();
                    if (ps_start_utt(ps) < 0) return report(state, std::nullopt, std::string(kUnavailable));
                }
                wasInSpeech = inSpeech;
                if (request.shouldReportPartialResults) {
                    int32 score = 0;
                    const char* hyp = ps_get_hyp(ps, &score);
                    // The decoder often keeps its guess from step to step; the handler hears only
                    // of a changed one.
                    if (hyp && *hyp && lastPartial != hyp) {
                        lastPartial = hyp;
                        report(state, SpeechRecognitionResult{PocketSphinxRecognizer::format(hyp), false, {}},
                               std::nullopt);
                    }
                }
            }
        }
        // nextBlock gives false both for a stop and for the end of the audio. After a stop the
        // words are dropped without a final result.
        if (stop.stop_requested()) {
            ps_end_utt(ps);
            return;
        }
        finish();
    }

    std::shared_ptr<State> state_;
};

} // namespace

PocketSphinxRecognizer::PocketSphinxRecognizer(std::shared_ptr<Model> model) : model_(std::move(model)) {}
PocketSphinxRecognizer::~PocketSphinxRecognizer() = default;

fs::path PocketSphinxRecognizer::defaultModelRoot() { return "/usr/share/pocketsphinx/model"; }

std::unique_ptr<PocketSphinxRecognizer> PocketSphinxRecognizer::make(std::string_view localeIdentifier,
                                                                     const fs::path& modelRoot) {
    std::string code(localeIdentifier);
    // Brings both spellings of a locale to the form used in file names: "en_US" and "en-US" become
    // "en-us".
    std::transform(code.begin(), code.end(), code.begin(), [](unsigned char c) {
        return c == '_' ? '-' : static_cast<char>(std::tolower(c));
    });
    // The code becomes part of a path, so separators and parent steps are refused to keep the
    // lookup inside modelRoot.
    if (code.empty() || code.find('/') != std::string::npos || code.find("..") != std::string::npos) return nullptr;
    ModelFiles files = filesFor(modelRoot / code, code);
    if (!files.present()) return nullptr;
    auto model = std::make_shared<Model>();
    model->files = std::move(files);
    // The constructor is private, out of reach of make_unique.
    return std::unique_ptr<PocketSphinxRecognizer>(new PocketSphinxRecognizer(std::move(model)));
}

bool PocketSphinxRecognizer::isAvailable() const {
    // Must not wait, as a task holds the mutex while it loads and decodes. When the mutex is
    // taken, the answer rests on the files alone.
    std::unique_lock lock(model_->mutex, std::try_to_lock);
    if (lock.owns_lock() && model_->failed) return false;
    return model_->files.present();
}

std::unique_ptr<SpeechRecognitionTask> PocketSphinxRecognizer::recognitionTask(
    std::shared_ptr<SpeechRecognitionRequest> request, SpeechResultHandler handler) {
    return std::make_unique<PocketSphinxTask>(model_, std::move(request), std::move(handler));
}

std::string PocketSphinxRecognizer::format(std::string_view hypothesis) {
    std::string out(hypothesis);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const bool wordStart = i == 0 || out[i - 1] == ' ';
        const bool wordEnd = i + 1 == out.size() || out[i + 1] == ' ' || out[i + 1] == '\'';
        if (out[i] == 'i' && wordStart && wordEnd) out[i] = 'I';
    }
    if (!out.empty()) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
    return out;
}

} // namespace nembit
