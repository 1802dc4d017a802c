/*
 * Wires a capture coordinator to the rig's doubles and plays the part of the audio import for it.
 * rebuild() gathers the current sources, stores and optional real services into a new coordinator,
 * and the constructor calls it once, so a test that swaps a part has to call it again. Imports the
 * coordinator asks for are noted and finished by endImport(), at once or when the test runs the
 * held ending.
 */
#include "support/CaptureCoordinatorRig.h"

#include "base/AppPaths.h"
#include "library/SummaryPlaceholders.h"
#include "platform/secrets/MemorySecretBackend.h"
#include "support/AudioFixtures.h"

namespace nembit::test {

CaptureCoordinatorRig::CaptureCoordinatorRig(Executor& work)
    : work(work), keychain(std::make_shared<MemorySecretBackend>(), nullptr), settings(defaults, keychain, {}, clock) {
    settings.setConsentReminder(false);
    settings.setCalendarMatching(false);
    settings.setSendSummariesToTeams(false);
    settings.setDefaultTheme("Meeting");
    // The store has to exist before rebuild(), which dereferences it.
    store = std::make_unique<RecordingStore>(AppPaths::underRoot(dir.path()), clock, defaults);
    rebuild(mic);
}

void CaptureCoordinatorRig::rebuild(MicrophoneProvider& micSource) { rebuild(micSource, system); }

void CaptureCoordinatorRig::rebuild(MicrophoneProvider& micSource, SystemAudioProvider& systemSource) {
    // The old coordinator goes before the new one is made, so two never work on the same sources
    // at once.
    coordinator_.reset();
    // The pointers to replacement parts are read once, here, whereas canArchive is asked through a
    // lambda and counts from the moment it changes.
    CaptureCoordinator::Dependencies deps{
        micSource, systemSource, permissions, settings, account, sharedStore ? *sharedStore : *store, tracker, realNotes ? *realNotes : notes, realCalendar ? *realCalendar : calendar, archive, teams, liveClock ? *liveClock : clock,
        work, work,
        [this] { return canArchive; },
        [this](const std::filesystem::path& file, std::optional<Uuid> folder,
               std::function<void(const std::string&)> status,
               std::function<void(std::optional<AudioRecordingSession>, std::vector<std::string>, std::exception_ptr)> done) {
            imported.push_back(file);
            status("Transcribing imported audio…");
            if (holdImports) {
                // Keeps its own copies of the file, folder and callback, because the ending runs
                // after this call has returned.
                heldImports.push_back([this, file, folder, done = std::move(done)] { endImport(file, folder, done); });
                return;
            }
            endImport(file, folder, done);
        },
        "http://127.0.0.1:9", card, queueCardCopy, cardName};
    coordinator_ = std::make_unique<CaptureCoordinator>(std::move(deps));
}

// Ends the coordinator while the executor, sources and stores it was given still exist.
CaptureCoordinatorRig::~CaptureCoordinatorRig() { coordinator_.reset(); }

void CaptureCoordinatorRig::endImport(
    const std::filesystem::path& file, std::optional<Uuid> folder,
    const std::function<void(std::optional<AudioRecordingSession>, std::vector<std::string>, std::exception_ptr)>& done) {
    // Outcomes are looked up by bare file name, without the folder. A failure reports its sentence
    // and adds no recording.
    if (auto it = importFailures.find(file.filename().string()); it != importFailures.end()) {
        done(std::nullopt, {}, std::make_exception_ptr(Error(it->second)));
        return;
    }
    AudioRecordingSession recording;
    recording.id = Uuid::random();
    recording.title = file.stem().string();
    recording.createdAt = clock.now();
    recording.sourceDeviceName = "Imported audio";
    recording.localAudioURL = file;
    recording.clientFolderId = folder;
    recording.summary = summaryPlaceholderTranscribed();
    store->add(recording);
    // Problems do not fail the import: the recording is already in the store and is passed on
    // along with them, with a null error.
    const auto problems = importProblems.find(file.filename().string());
    done(recording, problems == importProblems.end() ? std::vector<std::string>{} : problems->second, nullptr);
}

std::filesystem::path CaptureCoordinatorRig::writeCapture(const std::string& name, double seconds, double amplitude) {
    const auto path = dir.path() / "data" / "Documents" / "Recordings" / name;
    std::filesystem::create_directories(path.parent_path());
    // 16 kHz mono, so 2.5 seconds come to 40000 samples.
    writeWav(path, sineSamples(static_cast<std::size_t>(seconds * 16000), 16000, 1, amplitude), 16000, 1);
    return path;
}


std::vector<AudioRecordingSession> CaptureCoordinatorRig::recordings() const {
    // Reads from a shared store as soon as it is set, though the coordinator writes there only
    // after the next rebuild().
    return (sharedStore ? sharedStore : store.get())->recordings();
}

} // namespace nembit::test
