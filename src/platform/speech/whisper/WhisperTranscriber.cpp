/*
 * Turns samples into timed text. transcribe() computes the mel once, settles the language, cuts
 * the recording into clips and walks each clip window by window. For a window, startSequence()
 * builds the prompt and decodeWindow() samples tokens, with applyRules() masking the logits before
 * each choice. transcribe() then retries at a higher temperature, skips silence, or cuts the
 * tokens into segments whose last timestamp sets where the next window starts. The windows share
 * one decoder state, which needs the window's audio set before decoding, and one growing token
 * list that feeds later prompts.
 */
#include "platform/speech/whisper/WhisperTranscriber.h"

#include "base/QuitStop.h"
#include "platform/speech/whisper/WhisperLogMel.h"
#include "platform/speech/whisper/WhisperModel.h"
#include "platform/speech/whisper/WhisperTokenizer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <zlib.h>

namespace nembit {

namespace {

constexpr float kNegInf = -std::numeric_limits<float>::infinity();
constexpr float kSecondsPerTimestamp = 0.02f;
// Mel frames are 10 ms apart and timestamps 20 ms, so this must agree with kSecondsPerTimestamp.
constexpr int kFramesPerTimestamp = 2;

void logSoftmax(const std::vector<float>& logits, std::vector<float>& out) {
    // Subtracting the largest logit keeps every exponent at or below zero, so exp() cannot
    // overflow. Masked entries add nothing to the sum and stay at minus infinity. At least one
    // logit must be finite. Two equal logits of 0 both come out as -ln 2, about -0.69.
    float top = *std::max_element(logits.begin(), logits.end());
    double sum = 0;
    for (float v : logits)
        sum += std::exp(double(v - top));
    float log = top + float(std::log(sum));
    out.resize(logits.size());
    for (size_t i = 0; i < logits.size(); ++i)
        out[i] = logits[i] - log;
}

// Text that loops packs well and scores high: 100 bytes packed to 40 give 2.5. Empty text and a
// zlib failure give 0, which exceeds no positive threshold.
float compressionRatio(const std::string& text) {
    if (text.empty())
        return 0.0f;
    uLongf size = compressBound(uLong(text.size()));
    std::vector<Bytef> packed(size);
    if (compress2(packed.data(), &size, reinterpret_cast<const Bytef*>(text.data()), uLong(text.size()),
                  Z_DEFAULT_COMPRESSION) != Z_OK || size == 0)
        return 0.0f;
    return float(text.size()) / float(size);
}

std::string trimmed(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\n\r");
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(" \t\n\r") - b + 1);
}

} // namespace

WhisperTranscriber::WhisperTranscriber(const WhisperModel& model, const WhisperTokenizer& tokenizer)
    : model_(model), tokenizer_(tokenizer) {}

std::vector<int> WhisperTranscriber::startSequence(std::optional<int> language, const SpeechDecodingOptions& options,
                                                   const std::vector<int>& past) const {
    std::vector<int> seq;
    if (!past.empty()) {
        // A past prompt takes at most half the text context, counting its start token: a context
        // of 448 keeps the newest 223 tokens. The rest is room for the window's own tokens.
        const size_t keep = size_t(model_.hyperParameters().nTextCtx / 2 - 1);
        seq.push_back(tokenizer_.startOfPrevious());
        seq.insert(seq.end(), past.end() - long(std::min(keep, past.size())), past.end());
    }
    seq.push_back(tokenizer_.sot());
    if (tokenizer_.multilingual()) {
        // The argument of value_or() is evaluated even when a language is given, so a multilingual
        // vocabulary must know "en".
        seq.push_back(language.value_or(*tokenizer_.languageToken("en")));
        seq.push_back(options.task == SpeechTask::translate ? tokenizer_.translate() : tokenizer_.transcribe());
    }
    if (options.withoutTimestamps)
        seq.push_back(tokenizer_.noTimestamps());
    // The prefix is fed to the decoder but not sampled, so it appears neither in the window's
    // tokens nor in its text.
    seq.insert(seq.end(), options.prefixTokens.begin(), options.prefixTokens.end());
    return seq;
}

// Masks forbidden tokens in place by setting them to minus infinity. `sampled` holds only this
// window's tokens, without prompt or prefix, so an empty list means the first choice of the
// window.
void WhisperTranscriber::applyRules(std::vector<float>& logits, const std::vector<int>& sampled, int windowFrames,
                                    const SpeechDecodingOptions& options) const {
    const int vocab = int(logits.size());
    const int tb = tokenizer_.timestampBegin();
    // The range is half open and clamped to the vocabulary, so ids from the options that lie
    // outside it are ignored.
    auto suppress = [&](int from, int to) {
        for (int t = std::max(0, from); t < std::min(to, vocab); ++t)
            logits[size_t(t)] = kNegInf;
    };
    // Keeps a window from opening with a blank or ending at once. With timestamps on, the
    // first-token rule further down masks these as well.
    if (sampled.empty() && options.suppressBlank) {
        for (int t : tokenizer_.encode(" "))
            suppress(t, t + 1);
        suppress(tokenizer_.eot(), tokenizer_.eot() + 1);
    }
    for (int t : options.suppressTokens)
        suppress(t, t + 1);
    // Start, language and task tokens, and the other specials, never appear in text.
    suppress(tokenizer_.sot(), tb);

    if (options.withoutTimestamps) {
        suppress(tb, vocab);
        return;
    }
    const size_t n = sampled.size();
    const bool lastWasTimestamp = n >= 1 && tokenizer_.isTimestamp(sampled[n - 1]);
    // Counts as true with fewer than two tokens, so a single opening timestamp is treated like a
    // completed pair and must be followed by text or the end.
    const bool penultimateWasTimestamp = n < 2 || tokenizer_.isTimestamp(sampled[n - 2]);
    if (lastWasTimestamp) {
        if (penultimateWasTimestamp)
            suppress(tb, vocab); // a pair closed a segment: text or the end comes next
        else
            suppress(0, tokenizer_.eot()); // an open timestamp is closed by another
    }
    // Only the newest timestamp matters, because each one was itself sampled under this rule.
    for (size_t i = n; i-- > 0;) {
        if (!tokenizer_.isTimestamp(sampled[i]))
            continue;
        // Timestamps never go back; a segment may end where the last one ended.
        int last = sampled[i] + (lastWasTimestamp && !penultimateWasTimestamp ? 0 : 1);
        // `last` itself stays allowed. After text and tb+100, the closing twin tb+100 may follow;
        // after tb+100 and text, the next timestamp is at least tb+101, so a segment has some
        // length.
        suppress(tb, last);
        break;
    }
    // The first token must be a timestamp. A maximum of 1.0 s rounds to 50 steps, so tb+50 is the
    // last one allowed.
    if (n == 0) {
        suppress(0, tb);
        if (options.maxInitialTimestamp)
            suppress(tb + int(std::lround(*options.maxInitialTimestamp / kSecondsPerTimestamp)) + 1, vocab);
    }
    // Keeps timestamps out of the end of a full window: 3000 frames and a clip time of 1 s allow
    // up to tb+1450, which is 29 s. Shorter windows are left alone.
    if (options.windowClipTime > 0) {
        int lastAllowed = windowFrames / kFramesPerTimestamp -
                          int(std::lround(options.windowClipTime / kSecondsPerTimestamp));
        if (windowFrames == WhisperLogMel::kWindowFrames && lastAllowed > 0)
            suppress(tb + lastAllowed + 1, vocab);
    }
    // When the timestamps together are likelier than any one text token, a timestamp comes next.
    std::vector<float> lp;
    logSoftmax(logits, lp);
    float textBest = *std::max_element(lp.begin(), lp.begin() + tb);
    float tsMax = *std::max_element(lp.begin() + tb, lp.end());
    // With every timestamp masked, the subtraction below would be infinity minus infinity, which
    // is not a number.
    if (tsMax > kNegInf) {
        double sum = 0;
        for (int t = tb; t < vocab; ++t)
            sum += std::exp(double(lp[size_t(t)] - tsMax));
        // Compares the summed timestamp probability with the best single token below tb. Ten
        // timestamps at 0.05 each make 0.5 and beat a word at 0.4, though none does alone.
        if (tsMax + float(std::log(sum)) > textBest)
            suppress(0, tb);
    }
}

// Decodes one window from position 0, so transcribe() can call it again on the same state at
// another temperature. The window's audio must already be set in the state, and `start` must
// contain the start token.
WhisperTranscriber::Window WhisperTranscriber::decodeWindow(WhisperDecoderState& state, const std::vector<int>& start,
                                                            float temperature, int windowFrames,
                                                            const SpeechDecodingOptions& options,
                                                            std::mt19937& random, const std::stop_token& stop) const {
    Window w;
    w.temperature = temperature;
    const int textCtx = model_.hyperParameters().nTextCtx;
    // The no-speech probability is read right after the start token, so the sequence is decoded in
    // two parts. With one past token, [previous, p, start, language, task] gives sotAt 2: three
    // tokens go first, then two at position 3.
    const size_t sotAt = size_t(std::find(start.begin(), start.end(), tokenizer_.sot()) - start.begin());
    const std::vector<int> head(start.begin(), start.begin() + long(sotAt + 1));
    std::vector<float> logits = model_.decode(state, head, 0);
    std::vector<float> lp;
    logSoftmax(logits, lp);
    w.noSpeechProb = std::exp(lp[size_t(tokenizer_.noSpeech())]);
    if (sotAt + 1 < start.size())
        logits = model_.decode(state, std::vector<int>(start.begin() + long(sotAt + 1), start.end()), int(sotAt + 1));
    int past = int(start.size());
    const int tb = tokenizer_.timestampBegin();
    // Bounds the search to timestamps within the window's audio: 3000 frames reach tb+1500.
    const int lastTimestamp = std::min(tokenizer_.timestampEnd(), tb + windowFrames / kFramesPerTimestamp);

    for (int step = 0; step < options.sampleLength && past <= textCtx; ++step) {
        throwIfStopped(stop);
        // Taken before applyRules() masks the logits, so that text tokens get a timestamp too.
        // Word timing in transcribe() depends on it.
        int likeliest = tb;
        for (int t = tb; t <= lastTimestamp; ++t)
            if (logits[size_t(t)] > logits[size_t(likeliest)])
                likeliest = t;
        applyRules(logits, w.tokens, windowFrames, options);
        logSoftmax(logits, lp);
        int token = int(std::max_element(logits.begin(), logits.end()) - logits.begin());
        if (temperature > 0) {
            std::vector<int> order(logits.size());
            for (size_t i = 0; i < order.size(); ++i)
                order[i] = int(i);
            // A topK of zero or less samples from the whole vocabulary.
            size_t k = options.topK > 0 ? std::min(order.size(), size_t(options.topK)) : order.size();
            std::partial_sort(order.begin(), order.begin() + long(k), order.end(),
                              [&](int a, int b) { return logits[size_t(a)] > logits[size_t(b)]; });
            std::vector<double> weights(k);
            // Weights are relative to the best token, which gets 1. At temperature 0.5, a token
            // half as likely gets 0.25, and a masked one gets 0.
            for (size_t i = 0; i < k; ++i)
                weights[i] = std::exp(double(lp[size_t(order[i])] - lp[size_t(order[0])]) / temperature);
            token = order[std::discrete_distribution<size_t>(weights.begin(), weights.end())(random)];
        }
        // `lp` is not scaled by temperature, so the scores of different attempts can be compared
        // with the same thresholds.
        w.sumLogprob += lp[size_t(token)];
        if (token == tokenizer_.eot())
            break;
        if (w.tokens.empty())
            w.firstLogprob = lp[size_t(token)];
        w.tokens.push_back(token);
        w.probabilities.push_back(std::exp(lp[size_t(token)]));
        w.likeliestTimestamp.push_back(likeliest);
        // Stops before a decoder step whose logits would not be used or whose token has no place
        // in the context.
        if (step + 1 >= options.sampleLength || past >= textCtx)
            break;
        logits = model_.decode(state, {token}, past++);
    }
    // The extra one counts the end token, whose log probability is in the sum when it was sampled.
    // It also keeps an empty window from dividing by zero.
    w.avgLogprob = w.sumLogprob / float(w.tokens.size() + 1);
    w.text = tokenizer_.text(w.tokens);
    w.compressionRatio = compressionRatio(trimmed(w.text));
    return w;
}

// Returns the token for startSequence() and sets `code` for the result. An English-only model gets
// no token. A requested language that the vocabulary lacks falls through to detection, or to
// English when detection is off.
std::optional<int> WhisperTranscriber::language(const WhisperLogMel& mel, const SpeechDecodingOptions& options,
                                                std::string& code, const std::stop_token& stop) const {
    if (!tokenizer_.multilingual()) {
        code = "en";
        return std::nullopt;
    }
    if (options.language) {
        if (auto token = tokenizer_.languageToken(*options.language)) {
            code = *options.language;
            return token;
        }
    }
    if (!options.detectLanguage) {
        code = "en";
        return tokenizer_.languageToken("en");
    }
    // Detection listens to the first window only, in a state of its own, and picks the likeliest
    // of the language tokens, which directly follow the start token.
    auto state = model_.newState();
    model_.setAudio(state, model_.encode(mel.window(0), nullptr, stop));
    auto logits = model_.decode(state, {tokenizer_.sot()}, 0);
    int first = tokenizer_.sot() + 1;
    int best = first;
    for (int t = first; t < first + tokenizer_.languageCount(); ++t)
        if (logits[size_t(t)] > logits[size_t(best)])
            best = t;
    code = tokenizer_.languageCode(best);
    return best;
}

SpeechTranscription WhisperTranscriber::transcribe(const std::vector<float>& samples,
                                                   const SpeechDecodingOptions& options, std::stop_token stop) const {
    const QuitStop quit(std::move(stop));
    const std::stop_token halt = quit.token();
    const auto& file = model_.file();
    WhisperLogMel mel(samples, file.melFilters(), file.melBins(), model_.pool(), halt);
    SpeechTranscription result;
    const std::optional<int> languageToken = language(mel, options, result.language, halt);
    const int content = mel.audioFrames();
    auto frames = [](float seconds) { return int(std::lround(seconds * 100.0f)); };

    std::vector<std::pair<int, int>> clips;
    // Values pair up as start and end, and an unpaired last start runs to the end of the audio.
    // {1.0, 2.5, 4.0} gives frames 100 to 250 and 400 to the end. Empty or reversed pairs are
    // dropped.
    for (size_t i = 0; i < options.clipTimestamps.size(); i += 2) {
        int from = std::clamp(frames(options.clipTimestamps[i]), 0, content);
        int to = i + 1 < options.clipTimestamps.size() ? std::clamp(frames(options.clipTimestamps[i + 1]), 0, content)
                                                       : content;
        if (from < to)
            clips.emplace_back(from, to);
    }
    if (options.clipTimestamps.empty())
        clips.emplace_back(0, content);
    // A clip that starts beyond the maximum ends up with its end before its start, and the window
    // loop below skips it.
    if (options.windowSeekMaximum)
        for (auto& clip : clips)
            clip.second = std::min(clip.second, std::max(0, frames(*options.windowSeekMaximum)));

    std::mt19937 random(options.randomSeed);
    std::vector<int> allTokens = options.promptTokens;
    // Tokens from this index on form the next window's prompt; it moves forward when earlier text
    // should no longer be carried along.
    size_t promptFrom = 0;
    const int tb = tokenizer_.timestampBegin();
    auto state = model_.newState();
    for (auto [clipStart, clipEnd] : clips) {
        for (int seek = clipStart; seek < clipEnd;) {
            const int windowFrames = std::min(WhisperLogMel::kWindowFrames, clipEnd - seek);
            const float offset = float(seek) / 100.0f;
            // Encoded once per window; the attempts at other temperatures reuse the same audio.
            model_.setAudio(state, model_.encode(mel.window(seek), nullptr, halt));
            const std::vector<int> start = startSequence(
                languageToken, options, std::vector<int>(allTokens.begin() + long(promptFrom), allTokens.end()));

            Window w;
            // A start of 0 with steps of 0.2 tries 0, 0.2, 0.4 and so on up to 1.0; the small
            // margin admits a 1.0 that rounding pushed slightly over. When no attempt passes, the
            // last one tried is kept.
            for (int attempt = 0; attempt <= std::max(0, options.temperatureFallbackCount); ++attempt) {
                float t = options.temperature + float(attempt) * options.temperatureIncrementOnFallback;
                if (attempt > 0 && (t > 1.0f + 1e-6f || options.temperatureIncrementOnFallback <= 0))
                    break;
                w = decodeWindow(state, start, t, windowFrames, options, random, halt);
                bool fallback = (options.compressionRatioThreshold && w.compressionRatio > *options.compressionRatioThreshold) ||
                                (options.logProbThreshold && w.avgLogprob < *options.logProbThreshold) ||
                                (options.firstTokenLogProbThreshold && !w.tokens.empty() &&
                                 w.firstLogprob < *options.firstTokenLogProbThreshold);
                if (options.noSpeechThreshold && w.noSpeechProb > *options.noSpeechThreshold &&
                    options.logProbThreshold && w.avgLogprob < *options.logProbThreshold)
                    fallback = false; // silence: no temperature makes words of it
                if (!fallback)
                    break;
            }
            // A confident result overrides the silence verdict; without a log probability
            // threshold, the no-speech probability decides alone. A skipped window adds nothing to
            // the prompt.
            if (options.noSpeechThreshold && w.noSpeechProb > *options.noSpeechThreshold &&
                !(options.logProbThreshold && w.avgLogprob > *options.logProbThreshold)) {
                seek += windowFrames;
                continue;
            }

            const auto& tokens = w.tokens;
            auto isTs = [&](size_t i) { return tokenizer_.isTimestamp(tokens[i]); };
            // For a window starting at 30 s, tb+50 means 31 s.
            auto time = [&](int token) { return offset + float(token - tb) * kSecondsPerTimestamp; };
            const float windowEnd = offset + float(windowFrames) / 100.0f;
            auto addSegment = [&](size_t from, size_t to, float segStart, float segEnd) {
                SpeechSegment s;
                s.seek = seek;
                // The model may place a timestamp past the audio it heard; no time goes beyond it.
                s.start = std::min(segStart, windowEnd);
                // The lower bound is already capped at the window's end, so the clamp's range is
                // valid and a segment cannot end before it starts.
                s.end = std::clamp(segEnd, s.start, windowEnd);
                s.tokens.assign(tokens.begin() + long(from), tokens.begin() + long(to));
                s.text = tokenizer_.text(s.tokens);
                s.temperature = w.temperature;
                s.avgLogprob = w.avgLogprob;
                s.compressionRatio = w.compressionRatio;
                s.noSpeechProb = w.noSpeechProb;
                if (options.wordTimestamps) {
                    // Each text token at its likeliest timestamp, kept in order and inside the segment.
                    float clock = s.start;
                    std::vector<std::pair<size_t, size_t>> spans; // [first token, count]
                    std::vector<float> at(to - from, s.start);
                    for (size_t i = from; i < to; ++i) {
                        if (!tokenizer_.isText(tokens[i]))
                            continue;
                        // The previous time is the lower bound, so a token whose likeliest
                        // timestamp lies earlier takes its predecessor's time.
                        clock = std::clamp(time(w.likeliestTimestamp[i]), clock, s.end);
                        at[i - from] = clock;
                        std::string bytes = tokenizer_.tokenBytes(tokens[i]);
                        // A leading space opens a new word, and tokens without one extend the
                        // current word. The first text token opens a word either way.
                        if (spans.empty() || (!bytes.empty() && bytes[0] == ' '))
                            spans.emplace_back(i, 0);
                        spans.back().second = i - spans.back().first + 1;
                    }
                    for (size_t k = 0; k < spans.size(); ++k) {
                        auto [first, count] = spans[k];
                        SpeechWordTiming word;
                        float probability = 0;
                        int parts = 0;
                        for (size_t i = first; i < first + count; ++i)
                            if (tokenizer_.isText(tokens[i])) {
                                word.word += tokenizer_.tokenBytes(tokens[i]);
                                probability += w.probabilities[i];
                                ++parts;
                            }
                        word.start = at[first - from];
                        // A word lasts until the next one begins, and the last until the segment
                        // ends, so pauses belong to the word before them.
                        word.end = k + 1 < spans.size() ? at[spans[k + 1].first - from] : s.end;
                        word.probability = parts ? probability / float(parts) : 0.0f;
                        s.words.push_back(std::move(word));
                    }
                }
                if (!trimmed(s.text).empty())
                    result.segments.push_back(std::move(s));
            };

            int advance = windowFrames;
            if (options.withoutTimestamps || tokens.empty()) {
                addSegment(0, tokens.size(), offset, windowEnd);
            } else {
                std::vector<size_t> cuts;
                // Two timestamps in a row close one segment and open the next, and the cut falls
                // between them. [tb, A, tb+100, tb+100, B] has its cut at 3.
                for (size_t i = 1; i < tokens.size(); ++i)
                    if (isTs(i) && isTs(i - 1))
                        cuts.push_back(i);
                const bool singleEnding = tokens.size() >= 2 && !isTs(tokens.size() - 2) && isTs(tokens.size() - 1);
                if (!cuts.empty()) {
                    // A lone timestamp after text closes the last segment, so that segment counts
                    // as complete and the whole window is consumed.
                    if (singleEnding)
                        cuts.push_back(tokens.size());
                    size_t last = 0;
                    for (size_t cut : cuts) {
                        float segStart = isTs(last) ? time(tokens[last]) : offset;
                        addSegment(last, cut, segStart, time(tokens[cut - 1]));
                        last = cut;
                    }
                    // Text after the last pair is unfinished, so the next window starts at the
                    // closing timestamp and hears it again: tb+100 advances 200 frames.
                    if (!singleEnding)
                        advance = (tokens[last - 1] - tb) * kFramesPerTimestamp;
                } else {
                    float segStart = isTs(0) ? time(tokens[0]) : offset;
                    float segEnd = windowEnd;
                    for (size_t i = tokens.size(); i-- > 0;)
                        if (isTs(i)) {
                            // A last timestamp of zero says nothing about the end, so the segment
                            // then runs to the window's end.
                            if (tokens[i] != tb)
                                segEnd = time(tokens[i]);
                            break;
                        }
                    addSegment(0, tokens.size(), segStart, segEnd);
                }
            }
            // A zero advance would decode the same window forever, so it moves on by the full
            // window.
            seek += advance > 0 ? advance : windowFrames;
            allTokens.insert(allTokens.end(), tokens.begin(), tokens.end());
            // Text sampled at a high temperature is less reliable, so the next prompt starts empty
            // instead of passing it on.
            if (w.temperature > 0.5f)
                promptFrom = allTokens.size();
        }
    }
    for (const auto& s : result.segments)
        result.text += s.text;
    return result;
}

} // namespace nembit
