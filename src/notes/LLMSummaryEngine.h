#pragma once

#include "ai/AIProvider.h"
#include "library/SummaryResult.h"
#include "library/SummaryTemplate.h"
#include "library/WordTimestamp.h"

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nembit {

class AIChatEngine;

// Writes the meeting notes of one transcript: one request to a language model, chunk digests and a
// synthesis for a long transcript, or the on-device extract without a usable AI. Requests run one
// at a time, in the order they were asked for; main thread.
class LLMSummaryEngine {
public:
    struct Request {
        std::string transcript;
        // None: the on-device extract.
        std::optional<AIProvider> provider;
        // Empty: the managed AI while signed in.
        std::string apiKey;
        std::string model;
        std::string theme;
        std::string language;
        std::string memoryContext;
        std::vector<std::string> speakerLabels;
        std::vector<std::string> attendees;
        std::vector<std::string> priorityExcerpts;
        // The transcript's word times, for the on-device extract of a text without sentence ends.
        std::vector<WordTimestamp> wordTimes;
    };
    using Completion = std::function<void(SummaryResult result, std::exception_ptr error)>;

    struct Dependencies {
        AIChatEngine& chat;
        std::function<bool()> isSignedIn;
        // The user's templates as saved, read afresh for every request.
        std::function<std::vector<SummaryTemplate>()> customTemplates;
    };

    static constexpr std::size_t longTranscriptThreshold = 40000;
    static constexpr std::size_t chunkLimit = 36000;
    static constexpr int notesMaxTokens = 16384;
    static constexpr int digestMaxTokens = 4096;
    static constexpr const char* noSpeechSummary = "No speech was transcribed for this recording.";

    explicit LLMSummaryEngine(Dependencies dependencies);
    ~LLMSummaryEngine();

    // The notes stamped with the writer the arguments stand for (none for a blank transcript).
    void summarize(Request request, Completion done);
    // The same work without the stamp.
    void writeSummary(Request request, Completion done);

    // Writer codes.
    static std::string writer(std::optional<AIProvider> provider, std::string_view apiKey, bool canUseManaged);
    static SummaryResult emptyTranscriptSummary();

    // The notes prompt and whether it asks for speaker names.
    struct NotesPrompt {
        std::string system;
        bool asksForNames = false;
    };
    static NotesPrompt notesPrompt(const SummaryTemplate& templ, const Request& request, const std::string& transcript);
    static std::string digestPrompt(const std::string& language);
    // Lines joined into chunks of at most `limit` characters; a longer line alone, and a text without
    // line breaks at sentence ends, else at spaces, so no chunk passes the limit unless one word does.
    static std::vector<std::string> chunks(const std::string& text, std::size_t limit);
    static std::string digestMessage(std::size_t index, std::size_t count, const std::string& chunk);
    static std::string synthesisMessage(const std::vector<std::string>& digests);

    // The JSON object of a reply: from its first "{" to its last "}".
    static std::optional<std::string> jsonObjectText(std::string_view reply);
    // Throws the reader's error for an object that does not fit the answer's shape.
    static SummaryResult decodeSummary(const std::string& objectText);
    // The reply read into notes; names kept only when asked for and backed by the transcript.
    static SummaryResult parseReply(std::string_view reply, bool askedForNames, const std::vector<std::string>& labels,
                                    const std::vector<std::string>& attendees, const std::string& transcript);

    // Short notes written on this computer from the transcript alone; never fails. A text without
    // sentence ends is cut into sentences at the pauses of its word times, when given.
    static SummaryResult onDeviceExtract(const std::string& transcript, const std::string& templateName,
                                         std::span<const WordTimestamp> words = {});

private:
    struct Job;
    void startNext();
    void finish(const std::shared_ptr<Job>& job, SummaryResult result, std::exception_ptr error);
    void runJob(const std::shared_ptr<Job>& job);
    void sendDigest(const std::shared_ptr<Job>& job, std::size_t index);
    void sendFinal(const std::shared_ptr<Job>& job, std::string message);

    Dependencies deps_;
    std::deque<std::shared_ptr<Job>> queue_;
    bool running_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace nembit
