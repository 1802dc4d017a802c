#pragma once

#include "ai/AIProvider.h"
#include "base/Error.h"
#include "library/ActionItem.h"
#include "notes/LLMSummaryEngine.h"

#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nembit {

struct AudioRecordingSession;
struct SummaryResult;
class AIConnectionsManager;
class AppSettings;
class ClientFolderStore;

// Writing a transcribed recording's notes again with another template.
struct TemplateResummary {
    struct Request {
        std::string templateName;
        std::string transcript;
        std::vector<std::string> speakerLabels;
        std::vector<std::string> attendees;
        std::vector<std::string> priorityExcerpts;
        std::string memoryContext;
        std::string language;
        // For the on-device extract, which reads pauses from them.
        std::vector<WordTimestamp> wordTimes;
        friend bool operator==(const Request&, const Request&) = default;
    };
    struct Candidate {
        std::optional<AIProvider> provider;
        std::string apiKey;
        std::string model;
        friend bool operator==(const Candidate&, const Candidate&) = default;
    };
    enum class FailureKind { noTranscript };
    class Failure : public CaseError<FailureKind> {
    public:
        Failure() : CaseError(FailureKind::noTranscript, "Transcribe the recording before applying a template") {}
    };
    // What the candidates are built from.
    struct Connections {
        std::optional<AIProvider> usable;
        std::map<AIProvider, std::string> keys;
        std::map<AIProvider, std::string> models;
        AIProvider preferred = AIProvider::claude;
    };
    using Completion = std::function<void(SummaryResult result, std::exception_ptr error)>;

    // What a run reads on the main thread when it starts.
    struct Context {
        AppSettings& settings;
        ClientFolderStore& folders;
        AIConnectionsManager& connections;
        LLMSummaryEngine& engine;
        bool signedIn = false;
        // The imported assistant memory as one text.
        std::string memory;
    };

    // Writes the recording's notes again with the template; changes nothing itself. Fails with
    // Failure when there is no transcript, else with the last writer's error.
    static void run(const AudioRecordingSession& recording, const std::string& templateName, const Context& context,
                    Completion done);
    static Connections connectionsOf(const AIConnectionsManager& connections);
    // None when the recording's transcript is blank.
    static std::optional<Request> request(const AudioRecordingSession& recording, const std::string& templateName,
                                          const std::string& memory, const std::vector<std::string>& customWords,
                                          const std::vector<std::string>& folderWords, const std::string& language);
    static std::vector<Candidate> candidates(const Connections& ai, bool managedAvailable);
    // Tries the candidates in order; the last one's error when all fail.
    static void summarise(LLMSummaryEngine& engine, Request request, std::vector<Candidate> candidates,
                          Completion done);
    // The summary engine's request for one candidate.
    static LLMSummaryEngine::Request engineRequest(const Request& request, const Candidate& candidate);
    static std::string firstWriter(const std::vector<Candidate>& candidates, bool canUseManaged);
    // The new to-dos, each written again from one before, matched by its wording, keeping that one's id
    // and its tick; those ticked off before that the new ones leave out stay too.
    static std::vector<ActionItem> keepingToDos(const std::optional<std::vector<ActionItem>>& old,
                                                const std::vector<ActionItem>& fresh);
    static void applyTemplateSummary(AudioRecordingSession& recording, const SummaryResult& result,
                                     const std::string& templateName);
    // The notes, an automatic title replaced by the suggested one, and the to-dos as keepingToDos() keeps them.
    static void applyNotes(AudioRecordingSession& recording, const SummaryResult& result);
    // "Exact Custom Vocabulary & Client/Company Spellings: " and the words, after the memory.
    static std::string memoryWithVocabulary(const std::string& memory, const std::vector<std::string>& words);
};

} // namespace nembit
