/*
 * Hands one recording to an outside service and reports back with a toast. An action checks what
 * it needs first, answers a refusal through answer(), then passes the work to its dependency and
 * words the result in that dependency's callback. Teams and archive successes carry a stamped copy
 * of the recording, which the keep...Stamp functions merge into the store. The versions that take
 * an id look the recording up first, and the Teams one does that merge itself. The dependencies
 * are held as references and bare pointers, so they must outlive a delivery in progress.
 */
#include "outputs/RecordingDelivery.h"

#include "account/AccountManager.h"
#include "account/CalendarManager.h"
#include "app/AppSettings.h"
#include "app/PlatformWording.h"
#include "base/Clock.h"
#include "base/Error.h"
#include "base/Executor.h"
#include "base/Text.h"
#include "library/RecordingFileFacts.h"
#include "library/RecordingStore.h"
#include "outputs/ArchiveDestination.h"
#include "outputs/CloudflareR2Uploader.h"
#include "outputs/CustomWebhookDispatcher.h"
#include "account/TeamsWebhookDispatcher.h"

#include <algorithm>
#include <cctype>

namespace nembit {

namespace {

Toast failure(std::string message) { return {std::move(message), Toast::Kind::failure}; }

// Answers later on the main thread, as the actions that wait for a peer do.
void answer(const RecordingDelivery::Done& done, Toast toast) {
    // done is copied into the task, because the reference may no longer be valid when the main
    // thread gets to it.
    Executor::main().post([done, toast = std::move(toast)] { done({toast, std::nullopt}); });
}

void notAvailable(const RecordingDelivery::Done& done, const std::string& what) {
    answer(done, failure(what + " is not available in this build yet."));
}

// With the error_code form, a file that cannot be examined counts as absent instead of throwing. A
// folder at that path counts as absent too.
bool audioIsHere(const AudioRecordingSession& recording) {
    std::error_code ec;
    return !recording.localAudioURL.empty() && std::filesystem::is_regular_file(recording.localAudioURL, ec);
}

std::string lowerExtension(const std::filesystem::path& file) {
    std::string ext = file.extension().string();
    // extension() keeps the dot: "talk.M4A" gives ".M4A", then "M4A" here and "m4a" after the next
    // step. A name without an extension stays empty.
    if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
    // tolower is undefined for negative values, so the bytes go in as unsigned char.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

} // namespace

RecordingDelivery::RecordingDelivery(Dependencies deps) : deps_(std::move(deps)) {}

std::string RecordingDelivery::noWebhookSentence() {
    return "No webhook is set up on this " + std::string(PlatformWording::deviceName) +
           ". Add one (Zapier, Make or n8n) in Settings, then Connections.";
}

// The checks run in a fixed order, so with neither a channel nor notes the toast speaks of the
// channel. A summary of blanks counts as no notes.
void RecordingDelivery::sendToTeams(const AudioRecordingSession& recording, Done done) {
    const std::string& address = deps_.settings.teamsWebhookUrl();
    if (text::isBlank(address)) return answer(done, failure(kNoTeamsChannel));
    if (!recording.summary || text::isBlank(*recording.summary)) return answer(done, failure(kNoNotes));
    if (!deps_.teams) return notAvailable(done, "Sending to Teams");
    const Clock& clock = deps_.clock;
    // The callback owns a copy, since the caller's recording may have changed or gone by the time
    // Teams answers; mutable lets it stamp that copy and move it out. The clock is held by
    // reference and must outlive the send.
    deps_.teams->send(recording, address, [&clock, copy = recording, done](std::exception_ptr error) mutable {
        if (error) return done({failure("The notes were not sent to Teams: " + sentenceOf(error)), std::nullopt});
        // Stamped when Teams confirmed, not when the send began.
        copy.isDispatchedToTeams = true;
        copy.teamsDispatchedAt = clock.now();
        done({{kSentToTeams, Toast::Kind::success}, std::move(copy)});
    });
}

void RecordingDelivery::sendToWebhook(const AudioRecordingSession& recording, Done done) {
    // Trimmed before the check, so an address of blanks counts as none and the dispatcher gets it
    // without stray spaces around it.
    const std::string address = text::trimmed(deps_.settings.customWebhookUrl());
    if (address.empty()) return answer(done, failure(noWebhookSentence()));
    if (!deps_.webhook) return notAvailable(done, "Posting to a webhook");
    // The outcome has no updated copy whether the post worked or not, so a caller has nothing to
    // merge.
    deps_.webhook->send(recording, address, [done](std::exception_ptr error) {
        done({error ? failure(sentenceOf(error)) : Toast{kSentToWebhook, Toast::Kind::success}, std::nullopt});
    });
}

namespace {

// The reminders a send left, named one by one up to a few.
std::string leftOut(const std::vector<std::string>& notWritten) {
    // With five entries the first three are quoted in full and the text ends "2 more could not be
    // written either."; with three or fewer there is no such ending.
    constexpr std::size_t kNamed = 3;
    std::string said;
    for (std::size_t i = 0; i < std::min(notWritten.size(), kNamed); ++i) said += (i ? " " : "") + notWritten[i];
    if (notWritten.size() > kNamed)
        said += " " + std::to_string(notWritten.size() - kNamed) + " more could not be written either.";
    return said;
}

} // namespace

std::string RecordingDelivery::remindersAdded(const CalendarManager::RemindersSent& sent,
                                              const std::optional<CalendarManager::ReminderList>& list) {
    // Nothing got into the list and something failed, so the answer is the plain failure sentence
    // and does not mention where the reminders are.
    if (sent.added + sent.updated + sent.upToDate == 0 && !sent.notWritten.empty())
        return remindersNotAdded(leftOut(sent.notWritten));
    // Starts with a space because it is put after a finished sentence; it is empty when nothing
    // was left out.
    const std::string left = sent.notWritten.empty() ? std::string() : " " + leftOut(sent.notWritten);
    const std::string where = list ? "the list \u201C" + list->title + "\u201D, in " + list->folder
                                   : std::string(PlatformWording::reminders) + " in the calendar folder";
    const auto todos = [](int n) { return std::to_string(n) + (n == 1 ? " to-do" : " to-dos"); };
    std::string said;
    // For example, 2 added, 1 updated and 3 up to date reads "Added 2 to-dos and updated 1 in ...;
    // 3 others were already up to date." The last two branches return at once, as nothing was
    // added or updated there and "others" would refer to nothing.
    if (sent.added > 0 && sent.updated > 0)
        said = "Added " + todos(sent.added) + " and updated " + std::to_string(sent.updated) + " in " + where;
    else if (sent.updated > 0)
        said = "Updated " + todos(sent.updated) + " in " + where;
    else if (sent.added > 0 || sent.upToDate == 0)
        said = "Added " + todos(sent.added) + " to " + where;
    else if (sent.upToDate == 1)
        return "The to-do is already in " + where + "; it is up to date." + left;
    else
        return "The " + std::to_string(sent.upToDate) + " to-dos are already in " + where + "; they are up to date." +
               left;
    if (sent.upToDate == 1) said += "; 1 other was already up to date";
    else if (sent.upToDate > 1) said += "; " + std::to_string(sent.upToDate) + " others were already up to date";
    return said + "." + left;
}

Toast RecordingDelivery::remindersToast(const CalendarManager::RemindersSent& sent,
                                        const std::optional<CalendarManager::ReminderList>& list) {
    // One left out stays on screen until it is read.
    return {remindersAdded(sent, list), sent.notWritten.empty() ? Toast::Kind::success : Toast::Kind::failure};
}

std::string RecordingDelivery::followUpAdded() {
    return "Follow-up added to " + std::string(PlatformWording::calendar) + ".";
}

// Adds no full stop, so why has to be a finished sentence.
std::string RecordingDelivery::remindersNotAdded(const std::string& why) {
    return "The to-dos were not added to " + std::string(PlatformWording::reminders) + ": " + why;
}

void RecordingDelivery::addToReminders(const AudioRecordingSession& recording, Done done) {
    std::vector<ActionItem> items = recording.actionItems.value_or(std::vector<ActionItem>{});
    // none_of is true for an empty list, so a recording without to-dos gets the same refusal as
    // one whose to-dos are all done.
    if (std::none_of(items.begin(), items.end(), [](const ActionItem& item) { return !item.isCompleted; }))
        return answer(done, failure(kNoOpenTodos));
    if (!deps_.calendar) return notAvailable(done, "Reminders");
    // The done ones go too, so that a reminder sent before is marked done. The counts are the bridge's.
    CalendarManager* calendar = deps_.calendar;
    // The callback captures the calendar pointer and not this, so the delivery object may go
    // before the answer comes, but the CalendarManager may not. The answer takes two steps: write
    // the reminders, then ask for the list they went to.
    deps_.calendar->addReminders(std::move(items), kReminderList,
                                 [calendar, done](CalendarManager::RemindersSent sent, std::exception_ptr error) {
        if (error) return done({failure(CalendarFailure::reminders(error)), std::nullopt});
        // The toast says where the reminders went, as no application shows them.
        calendar->reminderList(kReminderList, [sent, done](std::optional<CalendarManager::ReminderList> list) {
            done({remindersToast(sent, list), std::nullopt});
        });
    });
}

void RecordingDelivery::addFollowUpToCalendar(const AudioRecordingSession& recording, Done done) {
    if (!deps_.calendar) return notAvailable(done, "Calendar");
    const std::string notes = recording.summary.value_or("Go over the decisions and to-dos.");
    // 172800 seconds is 2 x 24 x 3600, so the event starts exactly 48 hours from now. The 30 is
    // its length in minutes.
    deps_.calendar->addEvent("Follow-up: " + recording.title, notes, deps_.clock.now().adding(172800), 30,
                             [done](std::optional<std::string>, std::exception_ptr error) {
                                 if (error) return done({failure(CalendarFailure::calendar(error)), std::nullopt});
                                 done({{followUpAdded(), Toast::Kind::success}, std::nullopt});
                             });
}

void RecordingDelivery::archive(const AudioRecordingSession& recording,
                                std::optional<AudioFileDescription::Contents> contents, Done done) {
    // An account manager, when there is one, decides the token alone, even if its token is empty;
    // the settings are asked only without one.
    const std::string token = deps_.account ? deps_.account->bearerToken() : deps_.settings.apiToken();
    const ArchiveDestination destination =
        archiveDestination::resolve(deps_.serviceAddress, token, deps_.settings.r2AccountId(),
                                    deps_.settings.r2AccessKeyId(), deps_.settings.r2SecretAccessKey(),
                                    deps_.settings.archiveToOwnBucket());
    // The destination is checked before the audio, so a user with neither is told about the setup
    // first.
    if (auto notice = archiveDestination::unconfiguredNotice(destination)) return answer(done, failure(*notice));
    if (!audioIsHere(recording))
        return answer(done, failure("The audio file for this recording is no longer on this " +
                                    std::string(PlatformWording::deviceName) + ", so there is nothing to back up."));
    if (!deps_.uploader) return notAvailable(done, "The audio archive");
    // The values are matched to the fields by position, so their order must follow the Request
    // struct. Both the own bucket's keys and the service's address and token go along, whichever
    // destination was resolved above.
    CloudflareR2Uploader::Request request{recording.localAudioURL,
                                          recording.id,
                                          deps_.settings.r2BucketName(),
                                          deps_.settings.r2AccountId(),
                                          deps_.settings.r2AccessKeyId(),
                                          deps_.settings.r2SecretAccessKey(),
                                          deps_.serviceAddress,
                                          token};
    // contents is captured as it was known when the upload began. The recording is copied for the
    // same reason as in sendToTeams.
    deps_.uploader->upload(std::move(request), [copy = recording, contents, done](
                                                   CloudflareR2Uploader::Uploaded uploaded,
                                                   std::exception_ptr error) mutable {
        if (error)
            return done({failure("The audio was not backed up to your archive: " + sentenceOf(error)), std::nullopt});
        // Set only after the upload succeeded, so a failed one returns no copy and leaves earlier
        // stamps alone.
        copy.r2RemotePath = uploaded.key;
        copy.isSyncedToR2 = true;
        const std::string text = RecordingFileFacts::archiveCopyText(uploaded.copy, contents,
                                                                     lowerExtension(copy.localAudioURL));
        done({{text + ".", Toast::Kind::success}, std::move(copy)});
    });
}

// Copies just the two Teams fields. Saving the whole updated copy would undo edits made to the
// recording while the send was under way.
void RecordingDelivery::keepTeamsStamp(RecordingStore& store, const AudioRecordingSession& updated) {
    store.modify(updated.id, [&](AudioRecordingSession& current) {
        current.isDispatchedToTeams = updated.isDispatchedToTeams;
        current.teamsDispatchedAt = updated.teamsDispatchedAt;
    });
}

// The same narrow merge for the archive fields, so that a Teams stamp written during the upload is
// kept.
void RecordingDelivery::keepArchiveStamp(RecordingStore& store, const AudioRecordingSession& updated) {
    store.modify(updated.id, [&](AudioRecordingSession& current) {
        current.isSyncedToR2 = updated.isSyncedToR2;
        current.r2RemotePath = updated.r2RemotePath;
    });
}

// Says only that a channel is set and a dispatcher exists. A recording without notes is still
// refused by sendToTeams.
bool RecordingDelivery::canSendToTeams() const { return deps_.teams && !text::isBlank(deps_.settings.teamsWebhookUrl()); }

bool RecordingDelivery::canSendToWebhook() const {
    return deps_.webhook && !text::isBlank(deps_.settings.customWebhookUrl());
}

void RecordingDelivery::sendToTeams(const Uuid& id, std::function<void(Toast)> done) {
    const AudioRecordingSession* recording = deps_.store.recording(id);
    if (!recording) return answer([done](Outcome o) { done(o.toast); }, failure("This recording is no longer in the library."));
    // The store outlives any view that asked, so the stamp is kept even when the asker is gone.
    RecordingStore& store = deps_.store;
    // The store is captured instead of this, so the callback does not need the delivery object.
    // The stamp is merged before done runs, so whoever is told of the success finds it in the
    // store.
    sendToTeams(*recording, [&store, done](Outcome outcome) {
        if (outcome.updated) keepTeamsStamp(store, *outcome.updated);
        done(outcome.toast);
    });
}

// Needs no merge step, as a webhook outcome carries no updated recording; only its toast is passed
// on.
void RecordingDelivery::sendToWebhook(const Uuid& id, std::function<void(Toast)> done) {
    const AudioRecordingSession* recording = deps_.store.recording(id);
    auto toastOnly = [done](Outcome o) { done(o.toast); };
    if (!recording) return answer(toastOnly, failure("This recording is no longer in the library."));
    sendToWebhook(*recording, toastOnly);
}

} // namespace nembit
