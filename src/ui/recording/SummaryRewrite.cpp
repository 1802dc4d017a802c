/*
 * Sends a recording's summary and transcript to the chat engine and stores the reply as the new
 * summary. rewrite claims a note run if there is a tracker, marks itself busy and sends the
 * request; the reply handler then compares the store's current session with what was sent before
 * it writes. The handler doesn't need this object to be alive, but the store, connections and
 * tracker must outlast the request.
 */
#include "ui/recording/SummaryRewrite.h"

#include "ai/AIChatEngine.h"
#include "ai/AIConnectionsManager.h"
#include "base/Text.h"
#include "library/AudioRecordingSession.h"
#include "library/RecordingStore.h"

#include <QPointer>

namespace nembit {

namespace {

std::string sentence(const std::exception_ptr& error) {
    try {
        // An exception_ptr can be read only by rethrowing it. It must not be null, so the caller
        // tests it first.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Something went wrong.";
    }
}

} // namespace

std::string SummaryRewrite::instructionText(Instruction instruction) {
    return instruction == Instruction::moreDetail
               ? "Expand the summary with more detail and context from the transcript."
               : "Make the summary shorter and more concise in 3 to 5 bullet points.";
}

std::string SummaryRewrite::systemPrompt(Instruction instruction, const AudioRecordingSession& session) {
    // The summary itself is not in here; rewrite sends it as the user message.
    return "Rewrite the meeting summary below following this instruction: " + instructionText(instruction) +
           "\nKeep facts grounded in the transcript.\n\nTranscript:\n" + session.transcriptText.value_or("");
}

SummaryRewrite::SummaryRewrite(Services services, std::function<void(Toast)> onToast, QObject* parent)
    : QObject(parent), services_(std::move(services)), onToast_(std::move(onToast)) {}

// True doesn't promise a start: rewrite also declines while one is running or when the tracker
// gives no run.
bool SummaryRewrite::canRewrite() const { return services_.connections.usableProvider().has_value(); }

void SummaryRewrite::rewrite(Instruction instruction, const AudioRecordingSession& session) {
    const std::optional<AIProvider> provider = services_.connections.usableProvider();
    if (!provider || isRewriting_) return;
    ProcessingTracker* tracker = services_.tracker;
    std::optional<ProcessingTracker::NoteRun> run;
    // Claimed before isRewriting_ is set, so a refusal leaves no busy state behind.
    if (tracker && !(run = tracker->beginNoteRun(session.id))) return;
    isRewriting_ = true;
    Q_EMIT busyChanged(true, QStringLiteral("Rewriting the summary\u2026"));

    AIChatRequest request;
    request.provider = *provider;
    request.apiKey = services_.connections.key(*provider);
    request.model = services_.connections.model(*provider);
    request.system = systemPrompt(instruction, session);
    request.messages = {AIMessage{AIMessage::Role::user, session.summary.value_or("")}};
    request.maxTokens = 4096;
    request.jsonMode = false;

    // The reply may come after the screen closed: the store still takes it,
    // but nothing is written into a view that is gone.
    QPointer<SummaryRewrite> guard(this);
    // Locals, because naming a member in the lambda would capture this, which may be gone when the
    // reply comes.
    RecordingStore* store = &services_.store;
    AIConnectionsManager* connections = &services_.connections;
    std::function<bool()> isSignedIn = services_.isSignedIn;
    auto writeAsPicked = services_.writeAsPicked;
    const Uuid id = session.id;
    const AIProvider chosen = *provider;
    // The notes the answer is for: it lands only on these.
    const std::optional<std::string> rewritten = session.summary;
    const std::string category = session.category;
    services_.engine.chat(std::move(request), [=](std::string reply, std::exception_ptr error) {
        std::optional<Toast> toast;
        bool handedOn = false;
        const AudioRecordingSession* held = store->recording(id);
        // Tested before the error, so a failed or empty reply is handed on too.
        if (held && held->category != category && writeAsPicked) {
            // A template was picked meanwhile: the notes are written as it, not rewritten.
            writeAsPicked(id, category, run);
            // The run was passed along, so it must not be ended below.
            handedOn = true;
        } else if (error) {
            toast = Toast{"The summary was not rewritten: " + sentence(error), Toast::Kind::failure};
        } else if (text::trimmed(reply).empty()) {
            toast = Toast{"The summary was not rewritten: the model sent nothing back.", Toast::Kind::failure};
        } else if (held && (held->summary != rewritten || held->category != category)) {
            // The category is compared again for the case where writeAsPicked is not set.
            toast = Toast{"The notes changed while the summary was rewritten, so they were kept as they are.",
                          Toast::Kind::failure};
        } else {
            if (held) {
                AudioRecordingSession copy = *held;
                copy.summary = reply;
                // Judged when the reply arrives: a key that isn't blank names the provider;
                // otherwise the sign-in state decides.
                if (!text::trimmed(connections->key(chosen)).empty())
                    copy.summaryWrittenBy = std::string(aiProvider::rawValue(chosen));
                else
                    copy.summaryWrittenBy = isSignedIn && isSignedIn() ? "managed" : "extract";
                store->update(copy);
            }
            toast = Toast{"Summary updated.", Toast::Kind::success};
        }
        // Comes before the guard test, so the run ends even when this object is gone.
        if (tracker && run && !handedOn) tracker->endNoteRun(id, *run);
        if (!guard) return;
        // Cleared before the signal, so a slot that starts another rewrite isn't turned away by
        // the flag.
        guard->isRewriting_ = false;
        Q_EMIT guard->busyChanged(false, QStringLiteral("Rewriting the summary\u2026"));
        // After a hand-over there is no toast to show.
        if (guard->onToast_ && toast) guard->onToast_(*toast);
    });
}

} // namespace nembit
