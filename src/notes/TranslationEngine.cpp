/*
 * Translates a recording's transcript through the user's chat provider and hands back a changed
 * copy, leaving the recording passed in as it was. Segments go out as numbered lines so that each
 * reply line finds its way back to its segment; a recording without segments goes out as running
 * text. Both routes meet in the text overload of translate, which cuts the text into pieces, and
 * in sendPieces, which sends them one after another and joins the replies. The engine must outlive
 * any request still waiting for its reply.
 */
#include "notes/TranslationEngine.h"

#include "ai/AIChatEngine.h"
#include "ai/AIConnectionsManager.h"
#include "ai/AIProviderError.h"
#include "base/Executor.h"
#include "base/Text.h"
#include "notes/LLMSummaryEngine.h"
#include "notes/NotesText.h"

#include <map>
#include <utility>
#include <memory>

namespace nembit {

namespace {
const char* failureSentence(TranslationFailureKind kind) {
    return kind == TranslationFailureKind::nothingToTranslate
               ? "There is no transcript to translate."
               : "The translation came back without every part of the transcript, so nothing was changed. Try again.";
}
// Lines joined into pieces of about `limit` bytes; a line is never split.
std::vector<std::string> wholeLines(const std::string& text, std::size_t limit) {
    // The extra 1 counts the joining newline. With a limit of 10, lines of 4, 4 and 2 bytes give
    // two pieces: 4 + 4 + 1 = 9 fits, but 9 + 2 + 1 = 12 does not. A line longer than the limit
    // becomes a piece of its own.
    std::vector<std::string> out;
    std::string current;
    for (auto& line : notesText::lines(text)) {
        if (!current.empty() && current.size() + line.size() + 1 > limit) out.push_back(std::exchange(current, {}));
        current += (current.empty() ? "" : "\n") + line;
    }
    if (!current.empty()) out.push_back(std::move(current));
    return out;
}

} // namespace

TranslationEngine::Failure::Failure(TranslationFailureKind kind) : CaseError(kind, failureSentence(kind)) {}

TranslationEngine::TranslationEngine(AIChatEngine& chat, AIConnectionsManager& connections)
    : chat_(chat), connections_(connections) {}

const std::vector<std::string>& TranslationEngine::supportedLanguages() {
    static const std::vector<std::string> languages{"English", "Spanish",  "French",           "German",
                                                    "Italian", "Portuguese", "Japanese",       "Mandarin Chinese",
                                                    "Korean",  "Arabic",   "Hindi"};
    return languages;
}

std::string TranslationEngine::systemPrompt(const std::string& language) {
    return "You are a precise translator. Translate the user's transcript into " + language +
           ".\nPreserve speaker labels (e.g. \"Speaker 1:\", \"Plovk:\") and paragraph breaks.\n"
           "Output only the translated transcript with no commentary.";
}

// The bracketed form asked for here must stay in step with what numbered() writes and
// parseNumbered() reads.
std::string TranslationEngine::segmentsPrompt(const std::string& language) {
    return "You are a precise translator. Translate each numbered line of the user's transcript into " + language +
           ".\nKeep every line's number in square brackets at the start of its line, one line per number, in the "
           "same order.\nOutput only the translated lines with no commentary.";
}

// Numbers start at 1. Line breaks inside a text become one space, since a second line would carry
// no number and be skipped when the reply is read. "Hi\n there" and "Yes" become "[1] Hi there"
// and "[2] Yes".
std::string TranslationEngine::numbered(const std::vector<std::string>& texts) {
    std::string out;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i) out += '\n';
        out += "[" + std::to_string(i + 1) + "] " + text::trimmed(notesText::replacingAll(R"(\s*\n\s*)", texts[i], " "));
    }
    return out;
}

// Succeeds only when each number from 1 to count came back with text. Lines without a number are
// ignored and order does not matter: for a count of 2, "Sure:", "[2] Sí", "[1] Hola" gives "Hola",
// "Sí".
std::optional<std::vector<std::string>> TranslationEngine::parseNumbered(const std::string& reply, int count) {
    if (count <= 0) return std::nullopt;
    std::map<int, std::string> found;
    for (const auto& line : notesText::lines(reply)) {
        const auto g = notesText::groups(R"(^\s*\[(\d+)\]\s*(.*)$)", line);
        // Nine digits at most, so that std::stoi cannot overflow a 32-bit int and throw.
        if (g.size() < 3 || g[1].size() > 9) continue;
        const int number = std::stoi(g[1]);
        if (number < 1 || number > count) continue;
        std::string body = text::trimmed(g[2]);
        if (body.empty()) continue;
        // If a number comes back twice, the first text is kept.
        found.try_emplace(number, std::move(body));
    }
    // The keys are distinct and lie within 1 to count, so an equal size proves that none is
    // missing. The map then yields them in number order.
    if (static_cast<int>(found.size()) != count) return std::nullopt;
    std::vector<std::string> out;
    for (auto& [n, body] : found) out.push_back(std::move(body));
    return out;
}

AudioRecordingSession TranslationEngine::applying(const AudioRecordingSession& recording, const std::string& language,
                                                  const std::vector<std::string>& translated) {
    AudioRecordingSession copy = recording;
    OriginalTranscript kept;
    // An original that is already kept is carried over, so translating into Spanish and then
    // French still leaves the first text to restore. Only the language is updated.
    if (recording.originalTranscript) {
        kept = *recording.originalTranscript;
    } else {
        kept.text = recording.transcriptText;
        // Keyed by segment id, not by position in the list.
        if (recording.speakerSegments)
            for (const auto& s : *recording.speakerSegments) kept.segmentTexts[s.id.toString()] = s.text;
    }
    kept.translatedTo = language;
    copy.originalTranscript = std::move(kept);
    if (copy.speakerSegments && !copy.speakerSegments->empty()) {
        std::string joined;
        for (std::size_t i = 0; i < copy.speakerSegments->size(); ++i) {
            auto& s = (*copy.speakerSegments)[i];
            // Segments beyond the end of the translations keep the text they have.
            if (i < translated.size()) s.text = translated[i];
            joined += (i ? " " : "") + s.text;
        }
        // The whole text is rebuilt from the segments, joined by spaces and without speaker names,
        // so the two stay in agreement.
        copy.transcriptText = joined;
    } else {
        copy.transcriptText = translated.empty() ? std::string() : translated.front();
    }
    return copy;
}

// Undoes applying(). Without a kept original the recording comes back unchanged. Clearing the
// original at the end lets the next translation keep a fresh one.
AudioRecordingSession TranslationEngine::restoringOriginal(const AudioRecordingSession& recording) {
    if (!recording.originalTranscript) return recording;
    AudioRecordingSession copy = recording;
    copy.speakerSegments = recording.spokenSegments();
    copy.transcriptText = recording.originalTranscript->text;
    copy.originalTranscript.reset();
    return copy;
}

void TranslationEngine::translate(const AudioRecordingSession& recording, const std::string& language,
                                  Completion done) {
    // The same segments that restoringOriginal() puts back, so a second translation does not start
    // from the text of the first.
    const auto segments = recording.spokenSegments().value_or(std::vector<SpeakerSegment>{});
    if (!segments.empty()) {
        std::vector<std::string> texts;
        for (const auto& s : segments) texts.push_back(s.text);
        const int count = static_cast<int>(texts.size());
        // The callback holds its own copies, as it can run after this call has returned. The
        // result is therefore built on the recording as it was when the translation began, without
        // later changes to it.
        translate(numbered(texts), language, segmentsPrompt(language),
                  [recording, language, count, done](std::string reply, std::exception_ptr error) {
                      if (error) return done(std::nullopt, error);
                      // One missing number fails the whole translation; no partly translated copy
                      // is handed out.
                      const auto parsed = parseNumbered(reply, count);
                      if (!parsed)
                          return done(std::nullopt,
                                      std::make_exception_ptr(Failure(TranslationFailureKind::segmentsLost)));
                      done(applying(recording, language, *parsed), nullptr);
                  });
        return;
    }
    const std::string spoken = recording.spokenTranscriptText().value_or("");
    if (text::trimmed(spoken).empty()) {
        Executor::main().post([done] {
            done(std::nullopt, std::make_exception_ptr(Failure(TranslationFailureKind::nothingToTranslate)));
        });
        return;
    }
    translate(spoken, language, std::nullopt, [recording, language, done](std::string reply, std::exception_ptr error) {
        if (error) return done(std::nullopt, error);
        done(applying(recording, language, {reply}), nullptr);
    });
}

void TranslationEngine::translate(const std::string& text, const std::string& language,
                                  std::optional<std::string> system, TextCompletion done) {
    const std::string trimmed = text::trimmed(text);
    // Blank text counts as success with an empty reply here. The recording overload checks for it
    // beforehand and reports nothingToTranslate instead.
    if (trimmed.empty()) {
        Executor::main().post([done] { done(std::string(), nullptr); });
        return;
    }
    // Only a key of the user's own: a transcript is never translated through the managed AI.
    const auto provider = connections_.usableProvider();
    if (!provider || connections_.key(*provider).empty()) {
        Executor::main().post(
            [done] { done(std::string(), std::make_exception_ptr(AIProviderError::noKey(AIProvider::openai))); });
        return;
    }
    // Numbered lines are never cut, so each number arrives whole in one request.
    auto pieces = std::make_shared<std::vector<std::string>>(
        system ? wholeLines(trimmed, requestCharacters) : LLMSummaryEngine::chunks(trimmed, requestCharacters));
    // Without a system prompt from the caller, the text is treated as a plain transcript and gets
    // systemPrompt().
    sendPieces(pieces, 0, language, system.value_or(systemPrompt(language)), std::make_shared<std::string>(),
               std::move(done));
}

// Sends one piece and calls itself from the reply, so replies are joined in the order of the
// pieces. An error at any piece ends the run, and the replies gathered so far are not passed on.
void TranslationEngine::sendPieces(std::shared_ptr<std::vector<std::string>> pieces, std::size_t index,
                                   std::string language, std::string system, std::shared_ptr<std::string> replies,
                                   TextCompletion done) {
    if (index == pieces->size()) return done(*replies, nullptr);
    // The key may have gone since the last piece.
    const auto provider = connections_.usableProvider();
    if (!provider || connections_.key(*provider).empty())
        return done(std::string(), std::make_exception_ptr(AIProviderError::noKey(AIProvider::openai)));
    AIChatRequest request;
    request.provider = *provider;
    // Provider, key and model are read again for each piece, so a change made during a long
    // translation applies from the next piece.
    request.apiKey = connections_.key(*provider);
    request.model = connections_.model(*provider);
    request.system = system;
    request.messages = {{AIMessage::Role::user, (*pieces)[index]}};
    request.maxTokens = 4096;
    chat_.chat(std::move(request), [this, pieces, index, language, system, replies, done](std::string reply,
                                                                                          std::exception_ptr error) {
        if (error) return done(std::string(), error);
        // The newline keeps the first numbered line of this reply off the last line of the one
        // before; parseNumbered() looks for a number only at the start of a line.
        if (!replies->empty()) *replies += '\n';
        *replies += reply;
        sendPieces(pieces, index + 1, language, system, replies, done);
    });
}

} // namespace nembit
