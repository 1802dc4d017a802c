#pragma once

#include "account/AccountManager.h"
#include "app/AppSettings.h"
#include "app/KeychainStore.h"
#include "base/Clock.h"
#include "base/UserDefaults.h"
#include "capture/CaptureCoordinator.h"
#include "library/ProcessingTracker.h"
#include "library/RecordingStore.h"
#include "support/FakeCaptureServices.h"
#include "support/FakeMicrophoneProvider.h"
#include "support/FakeSystemAudioProvider.h"
#include "support/TempDir.h"

#include <map>
#include <memory>

namespace nembit::test {

// A capture coordinator over source doubles, service stand-ins and a real
// store in a temporary library. Sources start and stop on `work`; the clock
// moves only when told. Consent, calendar matching and Teams start off.
class CaptureCoordinatorRig {
public:
    explicit CaptureCoordinatorRig(Executor& work);
    ~CaptureCoordinatorRig();

    CaptureCoordinator& coordinator() { return *coordinator_; }
    // A new coordinator over another microphone source.
    void rebuild(MicrophoneProvider& micSource);
    // A new coordinator over other sources (the real ones, say).
    void rebuild(MicrophoneProvider& micSource, SystemAudioProvider& systemSource);
    // A WAV file in the library's Recordings folder: `seconds` of a tone.
    std::filesystem::path writeCapture(const std::string& name, double seconds, double amplitude = 0.5);
    std::vector<AudioRecordingSession> recordings() const;

    Executor& work;
    TempDir dir;
    FakeClock clock;
    UserDefaults defaults{""};
    KeychainStore keychain;
    AppSettings settings;
    AccountManager account{settings};
    FakeMicrophoneProvider mic;
    FakeSystemAudioProvider system;
    FakeCapturePermissions permissions;
    std::unique_ptr<RecordingStore> store;
    ProcessingTracker tracker;
    FakeNotes notes;
    // A real note pipeline in place of `notes`, used from the next rebuild().
    NoteGenerator* realNotes = nullptr;
    FakeCalendar calendar;
    // A real calendar bridge in place of `calendar`, used from the next rebuild().
    CalendarManager* realCalendar = nullptr;
    FakeArchive archive;
    FakeTeams teams;
    bool canArchive = false;
    // Files handed to the import, and the sentence some of them fail with (by file name).
    std::vector<std::filesystem::path> imported;
    std::map<std::string, std::string> importFailures;
    // What went wrong with an imported file's transcript or notes (by file name).
    std::map<std::string, std::vector<std::string>> importProblems;
    // With `holdImports`, each import waits after its first stage until the test runs its ending from here.
    bool holdImports = false;
    std::vector<std::function<void()>> heldImports;
    // The real clock in place of `clock`, used from the next rebuild(): for sources that capture in real time.
    Clock* liveClock = nullptr;
    // The card's name as the card screens show it, used from the next rebuild().
    std::function<std::string()> cardName;
    // Used from the next rebuild(): the library of another rig, and the card
    // source with the queue its copies go to.
    RecordingStore* sharedStore = nullptr;
    AudioCaptureProvider* card = nullptr;
    std::function<std::string(const AudioRecordingSession&, const std::string&)> queueCardCopy;

private:
    // Adds the imported file's recording, or fails it with its sentence from `importFailures`.
    void endImport(const std::filesystem::path& file, std::optional<Uuid> folder,
                   const std::function<void(std::optional<AudioRecordingSession>, std::vector<std::string>, std::exception_ptr)>& done);

    std::unique_ptr<CaptureCoordinator> coordinator_;
};

} // namespace nembit::test
