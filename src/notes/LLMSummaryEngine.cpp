/*
 * Turns a transcript into a summary, through an AI service or, without a provider or a way to
 * reach it, by picking sentences on the device. Requests wait in queue_ and run one at a time:
 * startNext hands a job to runJob, and each path ends in finish, which reports and starts the
 * next. A short transcript goes out in one request. A long one is cut into chunks, digested one
 * after another, and summarised from the digests. Replies pass through parseReply, whose
 * exceptions become the job's error.
 */
#include "notes/LLMSummaryEngine.h"

#include "ai/AIChatEngine.h"
#include "base/Graphemes.h"
#include "base/Json.h"
#include "base/Log.h"
#include "base/Text.h"
#include "library/TranscriptAlignment.h"
#include "notes/LLMError.h"
#include "notes/NotesText.h"
#include "notes/SpeakerNaming.h"
#include "platform/language/NameTagger.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace nembit {

namespace {

// In UTF-8 every byte of a character outside ASCII is 0x80 or above, so one pass over the bytes
// settles it. The cast matters where char is signed.
bool isAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// User-perceived characters; plain ASCII has one per byte, which keeps long transcripts quick.
std::size_t characters(std::string_view s) { return isAscii(s) ? s.size() : text::graphemeCount(s); }

// The count is in characters, not bytes: the two agree for ASCII, and other text goes through
// graphemePrefix so that no character is split.
std::string prefixBytes(std::string_view s, std::size_t count) {
    return isAscii(s) ? std::string(s.substr(0, std::min(count, s.size()))) : text::graphemePrefix(s, count);
}

// Cuts a line longer than the limit at the last sentence end that fits, else at the last space,
// else at the limit itself.
std::vector<std::string> cutLongLine(std::string_view line, std::size_t limit) {
    std::vector<std::string> pieces;
    while (characters(line) > limit) {
        const std::string head = prefixBytes(line, limit);
        std::size_t cut = std::string::npos;
        // Runs backwards so the last sentence end is found first. Looking at single bytes is
        // sound, since ASCII marks and spaces never occur inside a longer UTF-8 character. The cut
        // falls after the mark, which stays with its piece.
        for (std::size_t i = head.size(); i-- > 1;) {
            const char c = head[i - 1];
            if ((c == '.' || c == '?' || c == '!') && head[i] == ' ') {
                cut = i;
                break;
            }
        }
        if (cut == std::string::npos) {
            // A space at index 0 is refused, as cutting there would yield an empty piece.
            const std::size_t space = head.rfind(' ');
            if (space != std::string::npos && space > 0) cut = space;
        }
        if (cut == std::string::npos) cut = head.size();
        pieces.emplace_back(line.substr(0, cut));
        // The spaces at the cut belong to neither piece, so the next one starts with text.
        line.remove_prefix(cut);
        while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    }
    if (!line.empty()) pieces.emplace_back(line);
    return pieces;
}

// The extract's sentences: pieces of at least this many characters, at most this many long.
constexpr std::size_t kShortestSentence = 12;
constexpr std::size_t kLongestSentence = 200;
// Without sentence ends, a sentence closes at a pause this long or at a line's end, and one that
// would run past this many words closes at its longest pause.
constexpr double kSentencePause = 0.3;
constexpr std::size_t kMostSentenceWords = 25;
// One of these anywhere in the label-free text makes onDeviceExtract use endedSentences for all of
// it; pausedSentences serves only text with none.
constexpr const char* kSentenceEnds = ".?!";
constexpr std::string_view kEllipsis = "\u2026";

// Splits at each end mark and leaves the mark out. "OK. We will send it" gives only "We will send
// it": "OK" has 2 characters, below the shortest kept.
std::vector<std::string> endedSentences(std::string_view joined) {
    std::vector<std::string> sentences;
    std::size_t start = 0;
    // Runs one step past the last byte, so text after the final mark is closed as a sentence too.
    for (std::size_t i = 0; i <= joined.size(); ++i) {
        if (i < joined.size() && std::string_view(kSentenceEnds).find(joined[i]) == std::string_view::npos) continue;
        std::string sentence = text::trimmed(joined.substr(start, i - start));
        if (characters(sentence) >= kShortestSentence) sentences.push_back(std::move(sentence));
        start = i + 1;
    }
    return sentences;
}

// Splits the lines into pieces, matches them to the timed words, and closes a sentence where a
// line begins or the speaker pauses. Without usable times each pause counts as 0, so only line
// starts and the word limit divide the text.
std::vector<std::string> pausedSentences(const std::vector<std::string>& lines, std::span<const WordTimestamp> words) {
    std::vector<std::string_view> pieces;
    // Runs parallel to pieces: true where a piece is the first of its line.
    std::vector<bool> opensLine;
    for (const std::string& line : lines) {
        const auto inLine = TranscriptAlignment::pieces(line);
        for (std::size_t i = 0; i < inLine.size(); ++i) {
            pieces.push_back(inLine[i]);
            opensLine.push_back(i == 0);
        }
    }
    const auto wordOf = TranscriptAlignment::wordsOfPieces(words, pieces);
    // The silence before a piece, 0 where its word or the one before is not known.
    const auto pauseBefore = [&](std::size_t piece) {
        const auto w = wordOf[piece];
        // The gap is measured from the word before in the timed list, so the first timed word has
        // none.
        return w && *w > 0 ? words[*w].start - words[*w - 1].end : 0.0;
    };
    // Where each sentence starts; one that would pass the most words is cut at its longest pause,
    // the last of equal ones, so it stays as long as it may.
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        if (opensLine[i] || pauseBefore(i) >= kSentencePause) {
            // A line start or a long enough pause closes a sentence whatever its length.
            starts.push_back(i);
        } else if (i - starts.back() == kMostSentenceWords) {
            // Piece i would be word 26. If the longest pause since the start at 0 lies before
            // piece 18, the sentence keeps pieces 0 to 17 and the next starts at 18. With no
            // pauses at all the cut stays at i, giving 25 words.
            std::size_t cut = i;
            double longest = 0;
            for (std::size_t j = starts.back() + 1; j <= i; ++j)
                if (const double pause = pauseBefore(j); pause >= longest) longest = pause, cut = j;
            // The cut lies at least one piece after the old start, so at most 24 pieces precede i
            // in the new sentence, and the equality test above cannot be jumped over.
            starts.push_back(cut);
        }
    }
    // Closes the last sentence. With no pieces this makes one empty sentence, which the length
    // test below drops.
    starts.push_back(pieces.size());
    std::vector<std::string> sentences;
    for (std::size_t k = 0; k + 1 < starts.size(); ++k) {
        std::string sentence;
        for (std::size_t i = starts[k]; i < starts[k + 1]; ++i) {
            if (i > starts[k]) sentence += ' ';
            sentence += pieces[i];
        }
        if (characters(sentence) >= kShortestSentence) sentences.push_back(std::move(sentence));
    }
    return sentences;
}

// A sentence past the longest kept, cut at a word and marked as cut.
std::string shortened(std::string sentence) {
    if (characters(sentence) <= kLongestSentence) return sentence;
    // One character is held back for the ellipsis, so the result is at most 200 characters: up to
    // 199 of text and the mark. A head without a usable space is cut where it ends.
    std::string head = prefixBytes(sentence, kLongestSentence - 1);
    if (const std::size_t space = head.rfind(' '); space != std::string::npos && space > 0) head.resize(space);
    return text::trimmed(head) + std::string(kEllipsis);
}

template <typename T>
std::optional<T> optionalKey(const json::Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    return it->get<T>();
}

// Throws a runtime_error naming the key. During reply parsing it ends up in sendFinal's catch, so
// one value of the wrong type fails the whole answer.
void requireType(bool ok, const char* key) {
    if (!ok) throw std::runtime_error(std::string("The value for \"") + key + "\" is not of the expected type.");
}

// A missing key and a null both mean an empty list, but a single element that is not a string is
// an error.
std::vector<std::string> stringList(const json::Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return {};
    requireType(it->is_array(), key);
    std::vector<std::string> out;
    for (const auto& e : *it) {
        requireType(e.is_string(), key);
        out.push_back(e.get<std::string>());
    }
    return out;
}

std::optional<std::string> optionalString(const json::Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    requireType(it->is_string(), key);
    return it->get<std::string>();
}

// Null counts as missing here, while an empty string is accepted.
std::string requiredString(const json::Json& object, const char* key) {
    auto value = optionalString(object, key);
    if (!value) throw std::runtime_error(std::string("The answer has no \"") + key + "\".");
    return *value;
}

// Kept in lower case, because they are looked for in the lowered sentence. They match as
// substrings, so "deliver" also finds "delivered".
constexpr const char* cuePhrases[] = {"need to", "will", "going to", "deliver", "review",
                                      "action",  "finish", "send",   "finalize", "finalise"};

} // namespace

// One request and all it gathers on the way. The chat callbacks share ownership, which keeps it
// alive after it has left the queue.
struct LLMSummaryEngine::Job {
    Request request;
    // Whether finish records who wrote the summary: set by summarize, left off by writeSummary.
    bool stamp = false;
    Completion done;
    // During the work:
    std::string transcript;
    // Kept until the reply comes, since parseReply must know whether names were asked for.
    NotesPrompt prompt;
    std::vector<std::string> chunks;
    std::vector<std::string> digests;
    // Read once as the job starts, so the route taken and the recorded writer agree even if the
    // user signs in or out meanwhile.
    bool signedIn = false;
};

LLMSummaryEngine::LLMSummaryEngine(Dependencies dependencies) : deps_(std::move(dependencies)) {}

// The chat callbacks hold a weak pointer to alive_ and drop a reply that comes after it has gone;
// done is then not called.
LLMSummaryEngine::~LLMSummaryEngine() { *alive_ = false; }

void LLMSummaryEngine::summarize(Request request, Completion done) {
    auto job = std::make_shared<Job>();
    job->request = std::move(request);
    job->stamp = true;
    job->done = std::move(done);
    queue_.push_back(job);
    startNext();
}

// Shares the queue with summarize, so the two kinds of request also wait for each other.
void LLMSummaryEngine::writeSummary(Request request, Completion done) {
    auto job = std::make_shared<Job>();
    job->request = std::move(request);
    job->done = std::move(done);
    queue_.push_back(job);
    startNext();
}

// running_ stays set across the asynchronous requests until finish clears it. A path through
// runJob that did not reach finish would leave the later jobs waiting.
void LLMSummaryEngine::startNext() {
    if (running_ || queue_.empty()) return;
    running_ = true;
    auto job = queue_.front();
    queue_.pop_front();
    runJob(job);
}

void LLMSummaryEngine::finish(const std::shared_ptr<Job>& job, SummaryResult result, std::exception_ptr error) {
    // An all-blank transcript gets the fixed no-speech summary before a route is chosen, so no
    // writer is recorded for it.
    if (!error && job->stamp && !text::trimmed(job->request.transcript).empty())
        result.writtenBy = writer(job->request.provider, job->request.apiKey, job->signedIn);
    auto done = std::move(job->done);
    // Cleared before the callback runs, because the callback may queue another request. That call
    // then starts the job at the front of the queue, and the startNext below returns at once if it
    // is still running.
    running_ = false;
    if (done) done(std::move(result), error);
    startNext();
}

void LLMSummaryEngine::runJob(const std::shared_ptr<Job>& job) {
    const Request& r = job->request;
    // An unset isSignedIn function counts as signed out.
    job->signedIn = deps_.isSignedIn && deps_.isSignedIn();
    job->transcript = text::trimmed(r.transcript);
    if (job->transcript.empty()) return finish(job, emptyTranscriptSummary(), nullptr);
    // A provider needs either the user's own key or a signed-in user. writer tests the same
    // conditions and must change along with this one.
    if (!r.provider || (r.apiKey.empty() && !job->signedIn))
        return finish(job, onDeviceExtract(job->transcript, r.theme, r.wordTimes), nullptr);

    // Custom templates are fetched when the job runs, not when it was queued, so an edit made
    // while it waited is seen.
    const SummaryTemplate templ =
        SummaryTemplate::named(r.theme, deps_.customTemplates ? deps_.customTemplates() : std::vector<SummaryTemplate>{});
    job->prompt = notesPrompt(templ, r, job->transcript);
    // A transcript of exactly the threshold still goes out whole.
    if (characters(job->transcript) > longTranscriptThreshold) {
        job->chunks = chunks(job->transcript, chunkLimit);
        sendDigest(job, 0);
        return;
    }
    sendFinal(job, "Transcript:\n" + job->transcript);
}

// Calls itself from each reply, so with three chunks the indexes run 0, 1, 2, and 3 leads to
// sendFinal. Going one by one keeps the digests in transcript order. A failed request ends the
// job, and the remaining chunks are not sent.
void LLMSummaryEngine::sendDigest(const std::shared_ptr<Job>& job, std::size_t index) {
    if (index == job->chunks.size()) {
        sendFinal(job, synthesisMessage(job->digests));
        return;
    }
    AIChatRequest chat;
    chat.provider = *job->request.provider;
    chat.apiKey = job->request.apiKey;
    chat.model = job->request.model;
    chat.system = digestPrompt(job->request.language);
    chat.messages = {{AIMessage::Role::user, digestMessage(index + 1, job->chunks.size(), job->chunks[index])}};
    chat.maxTokens = digestMaxTokens;
    // The digest is plain text that is pasted into the final message, so no JSON is asked for.
    chat.jsonMode = false;
    std::weak_ptr<bool> alive = alive_;
    deps_.chat.chat(std::move(chat), [this, alive, job, index](std::string reply, std::exception_ptr error) {
        // Must come before any use of this, which may no longer exist when the reply arrives.
        if (alive.expired()) return;
        if (error) return finish(job, {}, error);
        job->digests.push_back("=== Segment " + std::to_string(index + 1) + " ===\n" + reply);
        sendDigest(job, index + 1);
    });
}

// The message is either the whole transcript or the joined digests; the system prompt and the
// handling of the reply are the same for both.
void LLMSummaryEngine::sendFinal(const std::shared_ptr<Job>& job, std::string message) {
    AIChatRequest chat;
    chat.provider = *job->request.provider;
    chat.apiKey = job->request.apiKey;
    chat.model = job->request.model;
    chat.system = job->prompt.system;
    chat.messages = {{AIMessage::Role::user, std::move(message)}};
    chat.maxTokens = notesMaxTokens;
    chat.jsonMode = true;
    std::weak_ptr<bool> alive = alive_;
    deps_.chat.chat(std::move(chat), [this, alive, job](std::string reply, std::exception_ptr error) {
        if (alive.expired()) return;
        if (error) return finish(job, {}, error);
        try {
            const Request& r = job->request;
            // The reply is parsed before finish is entered, so a parsing error goes to the catch
            // below and is reported as the job's error.
            finish(job, parseReply(reply, job->prompt.asksForNames, r.speakerLabels, r.attendees, job->transcript),
                   nullptr);
        } catch (...) {
            finish(job, {}, std::current_exception());
        }
    });
}

// The user's own key comes before the signed-in route: with both present the provider's name is
// recorded, not "managed".
std::string LLMSummaryEngine::writer(std::optional<AIProvider> provider, std::string_view apiKey, bool canUseManaged) {
    if (!provider) return "extract";
    if (!apiKey.empty()) return std::string(aiProvider::rawValue(*provider));
    return canUseManaged ? "managed" : "extract";
}

SummaryResult LLMSummaryEngine::emptyTranscriptSummary() {
    SummaryResult r;
    r.executiveSummary = noSpeechSummary;
    return r;
}

// Puts the fixed rules first, then the template's sections and the answer's shape, then whatever
// optional context the request carries. Empty context adds no heading.
LLMSummaryEngine::NotesPrompt LLMSummaryEngine::notesPrompt(const SummaryTemplate& templ, const Request& request,
                                                            const std::string& transcript) {
    NotesPrompt prompt;
    std::string& s = prompt.system;
    s.reserve(4096);
    s += "You write meeting notes for nembit. This is a " + templ.name + " recording.\n";
    s += "Work only from the transcript. Never invent names, dates or commitments that are not in it.\n";
    s += "Write in " + request.language + ", using that variety's spelling.\n\n";
    s += "Summary quality rules:\n";
    s += "- Write executiveSummary as a crisp, high-signal overview paragraph (3-5 sentences) capturing the core "
         "outcome, key numbers, dates, and focus.\n";
    s += "- Produce thorough, Pocket-grade detailed meeting notes inside \"sections\": break multi-topic or long "
         "meetings into 4-8 clear topic sections, each with 3-8 detailed, factual bullets using **bold lead-ins** "
         "(e.g. \"**Cash giveaway, deferred:** ...\"). Capture exact prices, dates, quantities, names, and reasoning.\n";
    s += "- NEVER write a turn-by-turn play-by-play like \"Speaker 1 said X, Speaker 2 said Y\". Do not use generic "
         "labels like \"Speaker 1\" or \"Speaker 2\" in summaries or tasks; use real names if known from the "
         "transcript or refer to \"a participant\".\n";
    s += "- In actionItems, include only genuine, concrete follow-up tasks (typically 3-15 items max), never raw "
         "transcript sentences or conversational filler.\n\n";
    s += templ.sectionInstructions();
    s += "\nRespond with nothing but a JSON object of exactly this shape:\n";
    s += templ.responseSchema();
    if (!request.memoryContext.empty())
        s += "\n\nBackground on the user, for names and terminology only:\n" + request.memoryContext;
    if (!request.priorityExcerpts.empty()) {
        s += "\n\nIMPORTANT TAGGED EXCERPTS (MUST CAPTURE IN SUMMARY):\n";
        s += "The user marked these transcript segments as critical. You MUST include every specific item, list, "
             "number, and detail from them inside the summary notes and/or action items. Never omit them:\n";
        for (std::size_t i = 0; i < request.priorityExcerpts.size(); ++i) {
            if (i) s += '\n';
            s += "- " + request.priorityExcerpts[i];
        }
    }
    if (SpeakerNaming::shouldAttempt(request.speakerLabels, transcript)) {
        s += SpeakerNaming::promptSection(request.speakerLabels, request.attendees);
        // Set together with the section that asks for names; without it parseReply would strip the
        // names the model was told to give.
        prompt.asksForNames = true;
    }
    return prompt;
}

std::string LLMSummaryEngine::digestPrompt(const std::string& language) {
    return "You write meeting notes for nembit. Extract a thorough, factual digest of this transcript segment in " +
           language +
           ".\nInclude: key topics discussed, specific numbers/dates/prices, decisions made, action items with owners, "
           "and any speaker name clues.\nNever invent details. Do not write turn-by-turn \"Speaker 1 said X\" "
           "narration.";
}

// Fills each chunk with whole lines as far as they fit. With a limit of 10, lines of 4, 5 and 3
// characters give a chunk of 4 + 1 + 5 = 10, and the third line opens the next.
std::vector<std::string> LLMSummaryEngine::chunks(const std::string& text, std::size_t limit) {
    if (limit >= characters(text)) return {text};
    std::vector<std::string> out;
    std::string current;
    std::size_t currentCount = 0;
    auto add = [&](std::string line) {
        const std::size_t count = characters(line);
        // A blank line arriving here is simply overwritten by the next, so a chunk does not begin
        // with blank lines.
        if (current.empty()) {
            current = std::move(line);
            currentCount = count;
        } else if (currentCount + count + 1 > limit) {
            // The 1 in the test is the newline that would join the line to the chunk.
            out.push_back(std::move(current));
            current = std::move(line);
            currentCount = count;
        } else {
            current += '\n';
            current += line;
            currentCount += count + 1;
        }
    };
    for (auto& line : notesText::lines(text)) {
        if (characters(line) > limit) {
            // The pieces go through add like ordinary lines, so a short last piece can share its
            // chunk with the lines after it.
            for (auto& piece : cutLongLine(line, limit)) add(std::move(piece));
        } else {
            add(std::move(line));
        }
    }
    if (!current.empty()) out.push_back(std::move(current));
    return out;
}

std::string LLMSummaryEngine::digestMessage(std::size_t index, std::size_t count, const std::string& chunk) {
    return "Segment " + std::to_string(index) + " of " + std::to_string(count) + ":\n" + chunk;
}

std::string LLMSummaryEngine::synthesisMessage(const std::vector<std::string>& digests) {
    std::string out = "Synthesise all segment digests from this long recording into the required JSON summary:\n\n";
    for (std::size_t i = 0; i < digests.size(); ++i) {
        if (i) out += "\n\n";
        out += digests[i];
    }
    return out;
}

// Takes the text from the first "{" to the last "}", so an object wrapped in remarks or a code
// fence is still found. "Here: {"a":1} Done." gives {"a":1}. Whether it is valid JSON is left to
// decodeSummary.
std::optional<std::string> LLMSummaryEngine::jsonObjectText(std::string_view reply) {
    const std::string trimmed = text::trimmed(reply);
    if (!trimmed.empty() && trimmed.front() == '{' && trimmed.back() == '}') return trimmed;
    const std::size_t first = trimmed.find('{');
    const std::size_t last = trimmed.rfind('}');
    if (first == std::string::npos || last == std::string::npos || first >= last) return std::nullopt;
    return trimmed.substr(first, last - first + 1);
}

// Only executiveSummary must be present; the other members may be missing or null. A member that
// is present with the wrong type throws, so no half-read summary is returned.
SummaryResult LLMSummaryEngine::decodeSummary(const std::string& objectText) {
    json::Json object;
    try {
        object = json::parse(objectText);
    } catch (const json::DecodeError& e) {
        // The user reads the sentence; where the text broke is for the log.
        if (!e.detail().empty()) logLine("LLMSummaryEngine", "notes answer not read: " + e.detail());
        throw;
    }
    if (!object.is_object()) throw std::runtime_error("The answer is not a JSON object.");
    SummaryResult r;
    r.executiveSummary = requiredString(object, "executiveSummary");
    r.keyDecisions = stringList(object, "keyDecisions");
    if (auto items = object.find("actionItems"); items != object.end() && !items->is_null()) {
        requireType(items->is_array(), "actionItems");
        for (const auto& item : *items) {
            requireType(item.is_object(), "actionItems");
            ActionItem a;
            // Ids are made here and not read from the answer, so decoding the same text twice
            // gives different ids.
            a.id = Uuid::random();
            a.task = requiredString(item, "task");
            a.assignee = optionalString(item, "assignee");
            a.dueDate = optionalString(item, "dueDate");
            r.actionItems.push_back(std::move(a));
        }
    }
    if (auto sections = object.find("sections"); sections != object.end() && !sections->is_null()) {
        requireType(sections->is_array(), "sections");
        for (const auto& section : *sections) {
            requireType(section.is_object(), "sections");
            TemplateSection t;
            t.title = requiredString(section, "title");
            // Blank points are dropped, and a section left with none is skipped. The title is read
            // first, so a section without one is an error even when it has no points.
            for (auto& point : stringList(section, "points"))
                if (!text::trimmedSpaces(point).empty()) t.points.push_back(std::move(point));
            if (t.points.empty()) continue;
            t.id = Uuid::random();
            r.sections.push_back(std::move(t));
        }
    }
    if (auto names = object.find("speakerNames"); names != object.end() && !names->is_null()) {
        requireType(names->is_object(), "speakerNames");
        for (const auto& [label, name] : names->items()) {
            requireType(name.is_string(), "speakerNames");
            r.speakerNames[label] = name.get<std::string>();
        }
    }
    if (auto title = optionalString(object, "suggestedTitle")) {
        std::string trimmed = text::trimmed(*title);
        // A blank title leaves suggestedTitle unset.
        if (!trimmed.empty()) r.suggestedTitle = std::move(trimmed);
    }
    return r;
}

SummaryResult LLMSummaryEngine::parseReply(std::string_view reply, bool askedForNames,
                                           const std::vector<std::string>& labels,
                                           const std::vector<std::string>& attendees, const std::string& transcript) {
    const auto object = jsonObjectText(reply);
    // Text without an object, or with broken UTF-8, is reported as an invalid response. Errors
    // from decodeSummary keep their own type and message.
    if (!object || !text::isValidUtf8(*object)) throw LLMError::invalidResponse();
    SummaryResult r = decodeSummary(*object);
    // Names are checked against the labels, attendees and transcript before they are kept. The
    // full transcript serves here even when the model saw only digests.
    if (askedForNames) r.speakerNames = SpeakerNaming::justified(r.speakerNames, labels, attendees, transcript);
    else r = SpeakerNaming::stripped(std::move(r));
    return r;
}

// Builds notes without any service: removes speaker labels, splits the text into sentences, takes
// those with a cue phrase as action items, and uses the opening sentences for decisions and
// summary.
SummaryResult LLMSummaryEngine::onDeviceExtract(const std::string& transcript, const std::string& templateName,
                                                std::span<const WordTimestamp> words) {
    // Runs on the transcript with its labels still in place, so names that occur only as labels
    // can be found too.
    const std::vector<std::string> names = NameTagger::personalNames(transcript);

    std::vector<std::string> lines;
    std::string joined;
    for (const auto& line : notesText::lines(transcript)) {
        // A label is a lead-in before a colon; a colon inside a time ("At 10:30") is no label.
        const auto label = notesText::prefixMatch(R"(^(Speaker\s*\d+|[^:\n]{1,30}):(?!\d)\s*)", line);
        // The match length covers the colon and the spaces after it: "Anna: send it" becomes "send
        // it".
        lines.push_back(label ? line.substr(*label) : line);
        if (lines.size() > 1) joined += ' ';
        joined += lines.back();
    }

    // A recogniser that writes no sentence ends leaves the pauses in its word times to go by.
    std::vector<std::string> sentences = joined.find_first_of(kSentenceEnds) == std::string::npos
                                             ? pausedSentences(lines, words)
                                             : endedSentences(joined);
    // Done before anything is picked, so tasks, decisions and the summary all use the same
    // shortened text.
    for (auto& sentence : sentences) sentence = shortened(std::move(sentence));

    SummaryResult r;
    for (const auto& sentence : sentences) {
        const std::string lowered = notesText::lowercased(sentence);
        const bool hasCue = std::any_of(std::begin(cuePhrases), std::end(cuePhrases),
                                        [&](const char* cue) { return lowered.find(cue) != std::string::npos; });
        if (!hasCue) continue;
        ActionItem item;
        item.id = Uuid::random();
        item.task = sentence;
        item.assignee = "Team";
        // The first match in the tagger's order wins, not the first name in the sentence; without
        // a match the task stays with "Team".
        for (const auto& name : names)
            if (sentence.find(name) != std::string::npos) {
                item.assignee = name;
                break;
            }
        r.actionItems.push_back(std::move(item));
        // Stops at eight items, so later cue sentences are not listed.
        if (r.actionItems.size() >= 8) break;
    }
    if (r.actionItems.empty()) {
        ActionItem fallback;
        fallback.id = Uuid::random();
        fallback.task = "Go over the recording and its to-dos in nembit";
        fallback.assignee = "Self";
        fallback.isCompleted = true;
        r.actionItems.push_back(std::move(fallback));
    }
    for (std::size_t i = 0; i < sentences.size() && i < 2; ++i) r.keyDecisions.push_back(sentences[i]);
    std::string summary;
    // A shortened sentence ends with its mark of the cut, which needs no full stop after it.
    const auto cut = [](const std::string& s) { return s.ends_with(kEllipsis); };
    // Sentences come without their end marks, so ". " is put back between them. If the second was
    // shortened, the three read "First. Second… Third", and the last full stop is added below.
    for (std::size_t i = 0; i < sentences.size() && i < 3; ++i)
        summary += (i == 0 ? "" : cut(sentences[i - 1]) ? " " : ". ") + sentences[i];
    // Empty only when no sentence reached the shortest length kept; the template's name then fills
    // the summary.
    if (summary.empty()) summary = "Recorded (" + templateName + ").";
    else if (summary.back() != '.' && !cut(summary)) summary += '.';
    r.executiveSummary = std::move(summary);
    return r;
}

} // namespace nembit
