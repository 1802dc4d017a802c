// The app's own program quit while it transcribes a long recording: the process ends soon after,
// and cleanly, instead of running on until the transcription is done.
#include "app/AppSettings.h"
#include "app/KeychainStore.h"
#include "app/TranscriptionQuality.h"
#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/UserDefaults.h"
#include "library/AudioRecordingSession.h"
#include "library/DefaultsTranscriptionQueueLedger.h"
#include "library/RecordingStore.h"
#include "platform/secrets/MemorySecretBackend.h"
#include "platform/speech/whisper/WhisperModelDownloader.h"
#include "support/AppStart.h"
#include "support/AudioFixtures.h"
#include "support/QtTestApp.h"
#include "support/SpeechFixture.h"
#include "support/TempDir.h"
#include "support/WhisperModelWriter.h"
#include "transcription/OnDeviceSpeechEngine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nembit {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A private home for the app: a long meeting in its library and in its transcription queue, as a quit
// in the middle of transcribing leaves them, the fast model on the disk, and the fast model chosen.
struct Home {
    test::TempDir root;
    AppPaths paths = test::appPathsUnder(root.path());

    // The sentence with a pause after it, over and over, for `minutes`.
    void addMeeting(const Uuid& id, int minutes) {
        const auto sentence = test::readWavSamples(test::renderSpeech(root / "speech", test::kSpokenSentence));
        std::vector<std::int16_t> samples;
        while (samples.size() < std::size_t(16000) * 60 * std::size_t(minutes)) {
            samples.insert(samples.end(), sentence.begin(), sentence.end());
            samples.resize(samples.size() + 8000, 0);
        }
        AudioRecordingSession meeting;
        meeting.id = id;
        meeting.title = "Long meeting";
        meeting.createdAt = Clock::system().now();
        meeting.duration = double(samples.size()) / 16000.0;
        meeting.localAudioURL = paths.recordings() / "Long meeting.wav";
        test::writeWav(meeting.localAudioURL, samples, 16000, 1);
        meeting.fileSizeBytes = std::int64_t(fs::file_size(meeting.localAudioURL));

        paths.prepareAtStart(Clock::system().now().unixSeconds());
        UserDefaults defaults(paths.userDefaultsFile());
        KeychainStore keychain(std::make_shared<MemorySecretBackend>(), nullptr);
        AppSettings settings(defaults, keychain, [] { return std::vector<std::string>{}; }, Clock::system());
        settings.setTranscriptionQuality(std::string(transcriptionQuality::rawValue(TranscriptionQuality::fast)));
        RecordingStore store(paths, Clock::system(), defaults);
        ASSERT_TRUE(store.add(meeting));
        DefaultsTranscriptionQueueLedger(defaults).save({TranscriptionQueueItem{id, "Meeting", Clock::system().now(), 1}});
        ASSERT_TRUE(defaults.flush());
    }

    // A model of random weights, a few layers deep, in the fast model's place with the checksum a
    // download leaves.
    void addFastModel() {
        OnDeviceSpeechEngine engine({paths.documents(), "http://127.0.0.1:9", {}, {}, nullptr});
        const std::string name = "openai_whisper-base.en";
        const std::string file = OnDeviceSpeechEngine::hubFiles(name).front();
        const fs::path model = *engine.modelFolderURL(name) / file;
        test::writeFile(model, test::busyWhisperModel());
        test::writeFile(*engine.downloadMetadataFolderURL(name) / (file + ".metadata"),
                        "main\n" + WhisperModelDownloader::sha256Hex(model) + "\n1.0\n");
        ASSERT_TRUE(engine.isModelDownloaded(name));
    }
};

// Mended: the window went at once, but the process ran on until the transcription was done. The quit
// comes while the log-mel is worked out; the stops inside the encoder and the decoder have a test of
// their own beside the decoder's.
TEST(AppProcessQuitTest, QuittingWhileALongMeetingIsTranscribedEndsTheProcessSoonAndCleanly) {
    test::qtTestApp();
    Home home;
    ASSERT_NO_FATAL_FAILURE(home.addMeeting(Uuid::random(), 10));
    ASSERT_NO_FATAL_FAILURE(home.addFastModel());

    test::AppStart app(home.root.path());
    ASSERT_TRUE(app.says(QStringLiteral("[nembit] transcribing "), 120s))
        << "the queue never started on the meeting:\n" << app.output().toStdString();
    EXPECT_TRUE(app.output().contains(QStringLiteral("with openai_whisper-base.en"))) << app.output().toStdString();

    // A logout or Ctrl+C quits as the menu's Quit does. The transcription alone would take a minute or
    // more; the bound leaves room for a loaded machine.
    app.quit();
    ASSERT_TRUE(app.ends(20s)) << "still running 20 s after the quit:\n" << app.output().toStdString();
    EXPECT_EQ(app.exitCode(), 0) << app.output().toStdString();
    EXPECT_FALSE(app.output().contains(QStringLiteral("[nembit] transcribed "))) << "the quit came after the transcription";
}

// A user who quits three times while one long meeting is transcribed: a quit is no crash, so its start
// is given back before the app ends, and the next start resumes the meeting instead of giving it up.
TEST(AppProcessQuitTest, QuittingThreeTimesDuringOneLongMeetingDoesNotGiveItUp) {
    test::qtTestApp();
    Home home;
    const Uuid meeting = Uuid::random();
    ASSERT_NO_FATAL_FAILURE(home.addMeeting(meeting, 10));
    ASSERT_NO_FATAL_FAILURE(home.addFastModel());
    for (int quit = 1; quit <= 3; ++quit) {
        SCOPED_TRACE(quit);
        test::AppStart app(home.root.path());
        ASSERT_TRUE(app.says(QStringLiteral("[nembit] transcribing "), 120s)) << app.output().toStdString();
        app.quit();
        ASSERT_TRUE(app.ends(20s)) << app.output().toStdString();
        EXPECT_TRUE(app.output().contains(QStringLiteral("queue: the quit stopped the transcription of ")))
            << app.output().toStdString();
        UserDefaults defaults(home.paths.userDefaultsFile());
        const auto items = DefaultsTranscriptionQueueLedger(defaults).load();
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].attempts, 1) << "as before its start";
    }
    test::AppStart again(home.root.path());
    EXPECT_TRUE(again.says(QStringLiteral("[nembit] queue: resuming 1 recording(s) from the last launch"), 120s))
        << again.output().toStdString();
    EXPECT_FALSE(again.output().contains(QStringLiteral("times without finishing")));
}

} // namespace
} // namespace nembit
