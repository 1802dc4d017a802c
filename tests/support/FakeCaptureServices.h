/*
 * Records what each service is asked and answers from fields the test sets. Most answers are
 * posted to the main executor, so the caller returns first and the test has to drain the executor
 * to see them; the permissions answer directly. Posted answers read the fields when they run, not
 * when the request came in, so a change made before the drain still counts. They also hold a plain
 * `this`, so a fake must outlive its queued work.
 */
#pragma once

#include <utility>

#include "account/CalendarManager.h"
#include "base/Error.h"
#include "base/Executor.h"
#include "library/AudioRecordingSession.h"
#include "library/NoteGenerator.h"
#include "outputs/CloudflareR2Uploader.h"
#include "account/TeamsWebhookDispatcher.h"
#include "platform/audio/CapturePermissions.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nembit::test {

// Stand-ins for the services a finished recording goes through. Each answers
// on the main executor, as the real ones do.

// The note pipeline: hands the caller `outcome`'s transcript, then answers with
// `outcome`, on the main executor. With `hold` set the whole answer waits for the
// test to release it; with `holdNotes` only the notes do.
class FakeNotes final : public NoteGenerator {
public:
    std::vector<Request> requests;
    std::vector<std::string> stages;
    Outcome outcome;
    std::string notesText = "Agreed to ship on Friday.";
    std::optional<std::string> suggestedTitle = "Launch review";
    bool hold = false;
    bool holdNotes = false;
    // Runs on whatever thread the test calls it from, without a post. There is one slot, so a
    // second held request replaces the first, and calling it does not clear it.
    std::function<void()> held;

    void generate(Request request, Progress report, std::function<void(Outcome)> done) override {
        requests.push_back(request);
        // `tell` is copied out of the request and may be empty, for a caller that does not want
        // the transcript early.
        auto transcribed = [this, tell = request.transcribed] {
            if (tell) tell(Transcription{outcome.transcript, outcome.timestamps, outcome.speakers, {}, {}, false});
        };
        auto notes = [this, report, done] {
            for (const auto& stage : stages) report(stage);
            done(outcome);
        };
        // `hold` wins when both flags are set.
        if (hold) {
            held = [transcribed, notes] {
                transcribed();
                notes();
            };
        } else if (holdNotes) {
            // The transcript is queued but the notes are not. Drain the executor before calling
            // `held`, or the notes arrive ahead of the transcript.
            Executor::main().post(transcribed);
            held = notes;
        } else {
            // One task for both, so no other queued work can run between the transcript and the
            // notes.
            Executor::main().post([transcribed, notes] {
                transcribed();
                notes();
            });
        }
    }
    // Imports and recordings go through `generate` in one step.
    void transcribe(TranscribeRequest, Progress, std::function<void(Transcription)>) override { ADD_FAILURE(); }
    // ADD_FAILURE marks the test as failed but lets it run on, and `done` is never called.
    void writeNotes(Transcription, NotesRequest, Progress, std::function<void(Outcome)>) override { ADD_FAILURE(); }
    void applyTranscription(const Transcription& result, AudioRecordingSession& recording) const override {
        // An empty transcript leaves the text the recording already had.
        if (!result.transcript.empty()) recording.transcriptText = result.transcript;
    }
    void applyNotes(const Outcome& result, AudioRecordingSession& recording) const override {
        // The summary comes from `notesText`, not from the result. The title below is replaced
        // even when the summary was skipped.
        if (!result.summarySkipped) recording.summary = notesText;
        if (suggestedTitle) recording.title = *suggestedTitle;
    }
};

class FakeCalendar final : public CalendarManager {
public:
    std::optional<Meeting> meeting;
    int asked = 0;
    // While set, answers wait until answerHeld().
    bool holdAnswers = false;
    std::vector<std::function<void(std::optional<Meeting>)>> held;
    // The moment each look-up was about.
    std::vector<Date> askedAround;
    void findCurrentMeeting(std::function<void(std::optional<Meeting>)> done) override { answer(std::move(done)); }
    // Only this look-up adds to `askedAround`, while `asked` counts both kinds, so the two can
    // differ.
    void findMeetingAround(Date moment, std::function<void(std::optional<Meeting>)> done) override {
        askedAround.push_back(moment);
        answer(std::move(done));
    }
    void answerHeld() {
        // The exchange empties the list before anything is posted, so each held answer goes out
        // once. `holdAnswers` stays as it was, and later look-ups are held again while it is set.
        for (auto& done : std::exchange(held, {})) Executor::main().post([this, done] { done(meeting); });
    }

private:
    void answer(std::function<void(std::optional<Meeting>)> done) {
        ++asked;
        if (holdAnswers) held.push_back(std::move(done));
        else Executor::main().post([this, done] { done(meeting); });
    }
};

class FakeArchive final : public CloudflareR2Uploader {
public:
    std::vector<Request> requests;
    std::optional<std::string> failure;
    // Called as each upload is asked for.
    std::function<void(const Request&)> asked;
    void upload(Request request, Completion done) override {
        requests.push_back(request);
        // Runs inside the call, after the request is recorded and before the answer is queued, so
        // a test can still set `failure` here for this very upload.
        if (asked) asked(request);
        const std::string path = "users/u/" + request.recordingId.toString() + ".m4a.sealed";
        Executor::main().post([this, path, done] {
            if (failure) done({}, std::make_exception_ptr(Error(*failure)));
            else done({path, ArchiveCopyKind::asRecorded}, nullptr);
        });
    }
    // The completion is never called, so do not wait for a deletion through this fake.
    void deleteFromService(Uuid, std::string, std::string, DeleteCompletion) override {}
};

class FakeTeams final : public TeamsWebhookDispatcher {
public:
    struct Card {
        // The action items are not kept; a test that needs them has to look at what `forwardTo`
        // sends.
        std::string webhook, title, summary, source;
    };
    std::vector<Card> cards;
    std::optional<std::string> failure;
    // When set, cards go on to this dispatcher (a real one, to a stand-in peer).
    TeamsWebhookDispatcher* forwardTo = nullptr;
    void deliver(const std::string& webhookURL, const std::string& title, const std::string& summary,
                 const std::vector<ActionItem>& items, const std::string& sourceName, Completion done) override {
        cards.push_back({webhookURL, title, summary, sourceName});
        // The card is recorded either way, but with a dispatcher set the answer is that
        // dispatcher's and `failure` is ignored.
        if (forwardTo) return forwardTo->deliver(webhookURL, title, summary, items, sourceName, std::move(done));
        Executor::main().post([this, done] {
            done(failure ? std::make_exception_ptr(Error(*failure)) : nullptr);
        });
    }
};

class FakeCapturePermissions final : public CapturePermissions {
public:
    MicrophoneAuthorisation microphone = MicrophoneAuthorisation::authorised;
    bool screen = true;
    bool screenCaptureAllowed() override { return screen; }
    void requestScreenCaptureAccess() override {}
    MicrophoneAuthorisation microphoneStatus() override { return microphone; }
    // Asking always grants: a status the test set to something else turns to authorised here and
    // stays so.
    bool requestMicrophoneAccess() override {
        microphone = MicrophoneAuthorisation::authorised;
        return true;
    }
};

} // namespace nembit::test
