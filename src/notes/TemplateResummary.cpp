/*
 * Writes notes for a recording again: it gathers one request from the recording, lists the
 * possible writers, and tries them in turn until one succeeds. That path only reads the recording
 * and hands the result to a callback. Storing a result is a separate step, done by applyNotes,
 * which merges the new to-dos with the old ones and replaces the other notes. The request holds
 * nothing specific to a provider, so the same one serves each writer tried.
 */
#include "notes/TemplateResummary.h"

#include "ai/AIConnectionsManager.h"
#include "app/AppSettings.h"
#include "base/Executor.h"
#include "base/Text.h"
#include "library/ClientFolderStore.h"
#include "library/AudioRecordingSession.h"
#include "library/SummaryResult.h"
#include "notes/LLMError.h"
#include "notes/LLMSummaryEngine.h"
#include "notes/NotesText.h"
#include "notes/RecordingTitles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <set>
#include <sstream>

namespace nembit {

namespace {

// Minutes and seconds of a time; a time that is not a finite number reads as 00:00.
std::string minutesAndSeconds(double seconds) {
    // Casting a non-finite double to an integer is undefined, hence the check first. Fractions are
    // dropped and minutes do not roll over into hours: 3725.9 becomes 62:05.
    const long long whole = std::isfinite(seconds) ? static_cast<long long>(seconds) : 0;
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld", whole / 60, whole % 60);
    return buffer;
}

// The form in which two tasks are compared: lower case, runs of whitespace made one space, and the
// listed marks taken off both ends. "Send  the Report!" and "send the report" give the same key.
std::string taskKey(const std::string& task) {
    std::istringstream in(notesText::lowercased(task));
    std::string key;
    for (std::string word; in >> word;) key += (key.empty() ? "" : " ") + word;
    const auto strip = [](char c) { return c == '.' || c == ';' || c == ':' || c == '!'; };
    while (!key.empty() && strip(key.front())) key.erase(key.begin());
    while (!key.empty() && strip(key.back())) key.pop_back();
    return key;
}

// Starts one candidate and moves to the next only from the callback of a failed one. The request
// and list are shared because the callbacks can run after the caller's frame is gone. The engine
// is held by reference, so it must outlive the whole chain. The index must be within the list.
void tryFrom(LLMSummaryEngine& engine, std::shared_ptr<TemplateResummary::Request> request,
             std::shared_ptr<std::vector<TemplateResummary::Candidate>> candidates, std::size_t index,
             TemplateResummary::Completion done) {
    LLMSummaryEngine::Request r = TemplateResummary::engineRequest(*request, (*candidates)[index]);
    engine.summarize(std::move(r), [&engine, request, candidates, index, done](SummaryResult result,
                                                                               std::exception_ptr error) {
        // The last candidate's outcome is passed on whether it worked or not; errors of earlier
        // candidates are dropped.
        if (!error || index + 1 == candidates->size()) return done(std::move(result), error);
        tryFrom(engine, request, candidates, index + 1, done);
    });
}

} // namespace

void TemplateResummary::run(const AudioRecordingSession& recording, const std::string& templateName,
                            const Context& context, Completion done) {
    std::vector<std::string> folderWords;
    if (auto folder = context.folders.folder(recording.clientFolderId); folder && folder->customWords)
        folderWords = *folder->customWords;
    auto req = request(recording, templateName, context.memory, context.settings.customWords(), folderWords,
                       context.settings.summaryLanguage());
    if (!req) {
        // Posted to the main executor, so done is not called directly from inside run.
        Executor::main().post([done] { done(SummaryResult{}, std::make_exception_ptr(Failure())); });
        return;
    }
    summarise(context.engine, std::move(*req), candidates(connectionsOf(context.connections), context.signedIn),
              std::move(done));
}

// Takes a plain copy of the connection settings, so candidates() can work without the manager.
// Each provider in allCases gets a model entry here.
TemplateResummary::Connections TemplateResummary::connectionsOf(const AIConnectionsManager& connections) {
    Connections c;
    c.usable = connections.usableProvider();
    c.keys = connections.keys();
    for (AIProvider p : aiProvider::allCases) c.models[p] = connections.model(p);
    c.preferred = connections.preferredProvider();
    return c;
}

// Only the provider, key and model differ between candidates. The template name travels as the
// engine's theme.
LLMSummaryEngine::Request TemplateResummary::engineRequest(const Request& request, const Candidate& candidate) {
    LLMSummaryEngine::Request r;
    r.transcript = request.transcript;
    r.provider = candidate.provider;
    r.apiKey = candidate.apiKey;
    r.model = candidate.model;
    r.theme = request.templateName;
    r.language = request.language;
    r.memoryContext = request.memoryContext;
    r.speakerLabels = request.speakerLabels;
    r.attendees = request.attendees;
    r.priorityExcerpts = request.priorityExcerpts;
    r.wordTimes = request.wordTimes;
    return r;
}

std::string TemplateResummary::memoryWithVocabulary(const std::string& memory, const std::vector<std::string>& words) {
    // With no words the memory is returned untouched, without a heading that has nothing after it.
    if (words.empty()) return memory;
    std::string line = "Exact Custom Vocabulary & Client/Company Spellings: ";
    for (std::size_t i = 0; i < words.size(); ++i) line += (i ? ", " : "") + words[i];
    return memory.empty() ? line : memory + "\n\n" + line;
}

std::optional<TemplateResummary::Request> TemplateResummary::request(const AudioRecordingSession& recording,
                                                                     const std::string& templateName,
                                                                     const std::string& memory,
                                                                     const std::vector<std::string>& customWords,
                                                                     const std::vector<std::string>& folderWords,
                                                                     const std::string& language) {
    const std::string stored = recording.transcriptText.value_or("");
    // The stored text decides, even when there are segments: a recording with segments but a blank
    // transcriptText gets no request.
    if (text::trimmed(stored).empty()) return std::nullopt;
    // The set merges both word lists, drops exact duplicates and sorts the rest. Spellings that
    // differ only in case both stay.
    std::set<std::string> vocabulary(customWords.begin(), customWords.end());
    vocabulary.insert(folderWords.begin(), folderWords.end());

    Request r;
    r.templateName = templateName;
    r.language = language;
    r.memoryContext = memoryWithVocabulary(memory, {vocabulary.begin(), vocabulary.end()});
    const auto& segments = recording.speakerSegments;
    if (segments) {
        for (const auto& s : *segments) {
            if (!s.isImportant.value_or(false)) continue;
            // A segment at 75.4 seconds tagged "Decision" reads "Speaker 1 (01:15) [Decision]: "
            // and then its text.
            std::string line = s.speakerName + " (" + minutesAndSeconds(s.startTime) + ")";
            if (s.importanceTag) line += " [" + *s.importanceTag + "]";
            r.priorityExcerpts.push_back(line + ": " + s.text);
        }
    }
    if (recording.highlights)
        for (const auto& h : *recording.highlights)
            r.priorityExcerpts.push_back("Key Moment at " + minutesAndSeconds(h.timestamp) + ": " + h.note);
    // With segments the transcript is rebuilt as one "name: text" line each, so the writer can
    // tell who spoke. The stored text is used only when there are none.
    if (segments && !segments->empty()) {
        std::set<std::string> labels;
        for (std::size_t i = 0; i < segments->size(); ++i) {
            const auto& s = (*segments)[i];
            r.transcript += (i ? "\n" : "") + s.speakerName + ": " + s.text;
            labels.insert(s.speakerName);
        }
        // Taken from a set, so the labels are unique and in sorted order, not in order of
        // appearance.
        r.speakerLabels.assign(labels.begin(), labels.end());
    } else {
        r.transcript = stored;
    }
    r.attendees = recording.calendarAttendees.value_or(std::vector<std::string>{});
    r.wordTimes = recording.wordTimestamps.value_or(std::vector<WordTimestamp>{});
    return r;
}

// The usable provider comes first if it has a key, then the others with keys in the fixed order
// below, then the managed entry, which carries no key. With keys for OpenAI and Gemini, Gemini
// usable and managed available, the order is Gemini, OpenAI, managed.
std::vector<TemplateResummary::Candidate> TemplateResummary::candidates(const Connections& ai, bool managedAvailable) {
    std::vector<Candidate> out;
    auto keyOf = [&](AIProvider p) {
        const auto it = ai.keys.find(p);
        return it == ai.keys.end() ? std::string() : it->second;
    };
    auto modelOf = [&](AIProvider p) {
        const auto it = ai.models.find(p);
        return it == ai.models.end() ? std::string(aiProvider::defaultModel(p)) : it->second;
    };
    if (ai.usable && !keyOf(*ai.usable).empty()) out.push_back({ai.usable, keyOf(*ai.usable), modelOf(*ai.usable)});
    for (AIProvider p : {AIProvider::claude, AIProvider::openai, AIProvider::gemini}) {
        if (ai.usable == p || keyOf(p).empty()) continue;
        out.push_back({p, keyOf(p), modelOf(p)});
    }
    if (managedAvailable) out.push_back({ai.preferred, "", ""});
    // The managed entry has an empty key and does not count here, so being signed in without keys
    // gives two entries: the managed one, then one with no provider. This also means the list is
    // never empty.
    const bool anyKey = std::any_of(out.begin(), out.end(), [](const Candidate& c) { return !c.apiKey.empty(); });
    if (!anyKey) out.push_back({std::nullopt, "", ""});
    return out;
}

void TemplateResummary::summarise(LLMSummaryEngine& engine, Request request, std::vector<Candidate> candidates,
                                  Completion done) {
    // Guards tryFrom, which reads its first candidate without checking. Here done is called at
    // once, before summarise returns.
    if (candidates.empty()) return done(SummaryResult{}, std::make_exception_ptr(LLMError::apiFailed()));
    tryFrom(engine, std::make_shared<Request>(std::move(request)),
            std::make_shared<std::vector<Candidate>>(std::move(candidates)), 0, std::move(done));
}

// Looks at the first candidate alone, so the answer can differ from who writes in the end if that
// one fails.
std::string TemplateResummary::firstWriter(const std::vector<Candidate>& candidates, bool canUseManaged) {
    if (candidates.empty()) return "extract";
    return LLMSummaryEngine::writer(candidates.front().provider, candidates.front().apiKey, canUseManaged);
}

std::vector<ActionItem> TemplateResummary::keepingToDos(const std::optional<std::vector<ActionItem>>& old,
                                                        const std::vector<ActionItem>& fresh) {
    // A working copy from which each matched item is removed, so one old to-do cannot be claimed
    // by two new ones. With "Call Ana" ticked and "Call Ana" open before, and two new "call ana."
    // items, the first takes the ticked one and the second the open one.
    std::vector<ActionItem> before = old.value_or(std::vector<ActionItem>{});
    if (before.empty()) return fresh;
    std::vector<ActionItem> out;
    for (const auto& item : fresh) {
        const std::string key = taskKey(item.task);
        const auto same = [&](const ActionItem& was) { return taskKey(was.task) == key; };
        // One ticked off first, so a task written twice keeps the tick on one of them.
        auto match = std::find_if(before.begin(), before.end(),
                                  [&](const ActionItem& was) { return was.isCompleted && same(was); });
        if (match == before.end()) match = std::find_if(before.begin(), before.end(), same);
        if (match == before.end()) {
            out.push_back(item);
            continue;
        }
        // The same to-do written again: its id stays, and with it its reminder.
        ActionItem merged = *match;
        // The new wording, assignee and due date win even where the new value is empty. Everything
        // else comes from the old item.
        merged.task = item.task;
        merged.assignee = item.assignee;
        merged.dueDate = item.dueDate;
        out.push_back(std::move(merged));
        // Erasing invalidates the iterator, so this has to follow the copy into merged.
        before.erase(match);
    }
    // What is left matched nothing new. Ticked items go to the end of the list, and open ones are
    // dropped.
    for (const auto& item : before)
        if (item.isCompleted) out.push_back(item);
    return out;
}

void TemplateResummary::applyTemplateSummary(AudioRecordingSession& recording, const SummaryResult& result,
                                             const std::string& templateName) {
    recording.category = templateName;
    applyNotes(recording, result);
}

// Call this only with a result that came without an error: the summary, decisions and sections are
// overwritten whatever the result holds, so an empty result would wipe them.
void TemplateResummary::applyNotes(AudioRecordingSession& recording, const SummaryResult& result) {
    if (result.suggestedTitle) {
        const std::string suggestion = text::trimmed(*result.suggestedTitle);
        // A blank suggestion would erase the title, and a title that shouldReplaceTitle turns down
        // is kept.
        if (!suggestion.empty() && RecordingTitles::shouldReplaceTitle(recording.title)) recording.title = suggestion;
    }
    recording.summary = result.executiveSummary;
    recording.summaryWrittenBy = result.writtenBy;
    recording.keyDecisions = result.keyDecisions;
    // The recording's current to-dos are an input here, so they must not be cleared before this
    // line.
    recording.actionItems = keepingToDos(recording.actionItems, result.actionItems);
    // A result without sections clears those left by the previous template.
    recording.templateSections =
        result.sections.empty() ? std::nullopt : std::optional<std::vector<TemplateSection>>(result.sections);
}

} // namespace nembit
