/*
 * Imports audio files from outside the library and checks what becomes of them, at two levels. The
 * copy fixture calls prepareCopy directly and looks at the file name, the bytes, the measured
 * length and the failure kind. The run fixture sends a file through importFile with a
 * RecordingStore, a ProcessingTracker and a scripted note pipeline that keeps its callbacks, so
 * the test decides when a transcript or an outcome arrives. Work moves when a test drains the
 * queues: the worker first, then the main one, and the main one again once the notes are finished.
 */
#include "library/AudioFileImporter.h"
#include "app/AppSettings.h"
#include "app/KeychainStore.h"
#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/UserDefaults.h"
#include "library/ProcessingTracker.h"
#include "library/RecordingStore.h"
#include "library/NoteGenerator.h"
#include "platform/secrets/MemorySecretBackend.h"
#include "support/AudioFixtures.h"
#include "support/FullDisk.h"
#include "support/TempDir.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <future>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace nembit {
namespace {

namespace fs = std::filesystem;

// The error_code form of the iterator yields an empty range for a folder that does not exist
// instead of throwing. Tests can therefore ask for leftovers even where the import failed before
// it made the Recordings folder.
std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path());
    return out;
}

// Needs neither store nor note pipeline, because prepareCopy takes just the source, the target
// folder, a clock and, if wanted, a source of ids.
class AudioFileImporterCopy : public ::testing::Test {
protected:
    // Declared before recordings, which is built from it; members are initialised in the order
    // they are declared.
    test::TempDir dir;
    fs::path recordings = dir / "Documents/Recordings";
    // The fraction matters: the expected names hold 1760000000, so the seconds are cut and not
    // rounded, which would give 1760000001.
    FakeClock clock{Date::fromUnixSeconds(1760000000.75)};
};

TEST_F(AudioFileImporterCopy, EveryCommonFormatIsCopiedAndMeasured) {
    struct Case {
        const char* file;
        const char* codec;
        int rate, channels;
    } cases[] = {
        {"Team call.m4a", "-c:a aac -b:a 64k", 44100, 2}, {"Standup.mp3", "-c:a libmp3lame", 44100, 2},
        {"Memo.wav", "-c:a pcm_s16le", 48000, 1},         {"Board.aiff", "-c:a pcm_s16be", 22050, 2},
        {"Lecture.flac", "-c:a flac", 16000, 1},          {"Voice.ogg", "-c:a libopus", 48000, 1},
        {"Interview.opus", "-c:a libopus", 48000, 2},
    };
    for (const auto& c : cases) {
        const fs::path source = dir / "outside" / c.file;
        // Lossy codecs store whole frames, so the length can come out a little off. The 0.08 s
        // allowed below is about three MP3 frames of 1152 samples at 44100 Hz, 26 ms each.
        test::writeToneWithFfmpeg(source, c.rate, c.channels, 3.0, c.codec);
        const auto prepared = AudioFileImporter::prepareCopy(source, recordings, clock);
        const std::string name = prepared.copy.filename().string();
        EXPECT_EQ(prepared.copy.parent_path(), recordings) << c.file;
        EXPECT_EQ(name.rfind("Import_1760000000_", 0), 0u) << name;
        EXPECT_EQ(prepared.copy.extension(), source.extension()) << name;
        // The six characters drawn from the id differ from run to run, so their number is checked
        // and not their value: 18 for the prefix, 6 for the id and 4 for ".m4a" make 28.
        EXPECT_EQ(name.size(), std::string("Import_1760000000_ABCDEF").size() + source.extension().string().size());
        // Equal bytes mean that the audio is copied as it is and not converted, whatever its
        // codec.
        EXPECT_EQ(test::readFile(prepared.copy), test::readFile(source)) << c.file;
        EXPECT_NEAR(prepared.duration, 3.0, 0.08) << c.file;
        EXPECT_EQ(prepared.fileSizeBytes, static_cast<std::int64_t>(fs::file_size(source)));
        // A fatal check, since the next line dereferences the optional.
        ASSERT_TRUE(prepared.waveform) << c.file;
        EXPECT_EQ(prepared.waveform->size(), 36u);
        EXPECT_EQ(prepared.title, source.stem().string());
    }
}

// Both functions work from the name alone; the test creates none of these files. A name without an
// extension counts as m4a, and the case of a given one is kept. The title is trimmed of spaces,
// tabs and line breaks, and falls back to "Imported audio" when nothing is left. In "a.b.flac" the
// last dot alone splits. The byte e9 is not valid UTF-8 in that place and becomes the replacement
// character.
TEST_F(AudioFileImporterCopy, TitleAndExtensionComeFromTheName) {
    struct Case {
        const char* path;
        const char* title;
        const char* extension;
    } cases[] = {
        {"/x/Team call.mp3", "Team call", "mp3"}, {"/x/Recording", "Recording", "m4a"},
        {"/x/   .WAV", "Imported audio", "WAV"},  {"/x/ \n Weekly sync \t.M4A", "Weekly sync", "M4A"},
        {"/x/a.b.flac", "a.b", "flac"},      {"/x/caf\xe9 notes.mp3", "caf\uFFFD notes", "mp3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AudioFileImporter::titleFor(c.path), c.title) << c.path;
        EXPECT_EQ(AudioFileImporter::extensionFor(c.path), c.extension) << c.path;
    }
}

TEST_F(AudioFileImporterCopy, FailuresCarryTheirSentenceAndLeaveNoCopy) {
    test::writeFile(dir / "outside/notes.wav", "this is not audio at all");
    test::writeFile(dir / "outside/empty.m4a", "");
    // Three bytes that start like an MP3 tag with no audio after them, so the file fails even for
    // a user who can open it.
    test::writeFile(dir / "outside/locked.mp3", "ID3");
    ::chmod((dir / "outside/locked.mp3").c_str(), 0);
    fs::create_directories(dir / "outside/folder.wav");
    // Permission bits do not hold root back: under root locked.mp3 opens and is judged by its
    // content, which gives unsupportedAudio. For another user the open itself fails and the answer
    // is unreadableFile.
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* file;
        AudioFileImportFailure failure;
        const char* sentence;
    } cases[] = {
        {"notes.wav", AudioFileImportFailure::unsupportedAudio, "The selected file does not contain readable audio."},
        {"empty.m4a", AudioFileImportFailure::unsupportedAudio, "The selected file does not contain readable audio."},
        {"missing.mp3", AudioFileImportFailure::unreadableFile, "Could not access the selected audio file."},
        {"folder.wav", AudioFileImportFailure::unreadableFile, "Could not access the selected audio file."},
        {"locked.mp3", root ? AudioFileImportFailure::unsupportedAudio : AudioFileImportFailure::unreadableFile,
         root ? "The selected file does not contain readable audio." : "Could not access the selected audio file."},
    };
    // The loop expects a throw for each file. ADD_FAILURE does not end the test, so one file that
    // gets through does not hide the verdict on the others.
    for (const auto& c : cases) {
        try {
            AudioFileImporter::prepareCopy(dir / "outside" / c.file, recordings, clock);
            ADD_FAILURE() << c.file << " was imported";
        } catch (const AudioFileImportError& e) {
            EXPECT_EQ(e.which(), c.failure) << c.file;
            EXPECT_STREQ(e.what(), c.sentence) << c.file;
        }
        // Checked after each case and not once at the end, so a leftover is blamed on the file
        // that caused it.
        EXPECT_TRUE(filesIn(recordings).empty()) << c.file;
    }
}

// A fine file that finds no room in the library is not blamed for it.
TEST_F(AudioFileImporterCopy, AFullLibraryDiskIsSaidAsSuch) {
    const fs::path source = dir / "outside/Standup.wav";
    test::writeToneWithFfmpeg(source, 16000, 1, 3.0, "-c:a pcm_s16le");
    const fs::path disk = dir / "disk";
    fs::create_directories(disk);
    // The outcome and the number of files left come back as one string, "disk full: ...;0" when
    // all goes well, and are compared outside the lambda. An empty optional means that the full
    // disk could not be set up.
    const auto said = test::onFullDisk(disk, [&] {
        // Its folder is there already; only the room for the copy is missing.
        fs::remove(disk / "filler");
        // The folder needs a little room of its own, so the filler is removed before this step and
        // written again after it. Without that, making the folder could fail first and the copy
        // would never be tried.
        fs::create_directories(disk / "Recordings");
        {
            // The inner scope closes the stream before the import starts. Flushing after each
            // 4096-byte block makes the loop end at the first block the disk refuses, instead of
            // leaving that error in the stream's buffer.
            std::ofstream filler(disk / "filler", std::ios::binary);
            const std::string block(4096, 'x');
            while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
            }
        }
        std::string out;
        try {
            AudioFileImporter::prepareCopy(source, disk / "Recordings", clock);
            out = "imported;";
        } catch (const AudioFileImportError& e) {
            out = std::string(e.which() == AudioFileImportFailure::libraryDiskFull ? "disk full: " : "other: ") +
                  e.what() + ";";
        }
        // The count is taken after the failed import, so a partly written copy left in the folder
        // would show as 1 instead of 0.
        return out + std::to_string(filesIn(disk / "Recordings").size());
    });
    if (!said) GTEST_SKIP() << "no mount namespace here to make a full disk in";
    EXPECT_EQ(*said, "disk full: The disk that holds your library is full, so the file was not copied into it. Free "
                     "some space on that disk (empty the trash, or remove large files you no longer need), then "
                     "import the file again.;0");
}

// Each source exists but is no regular file. Opening a pipe for reading waits until someone opens
// it for writing, /dev/zero never comes to an end, /dev/null is empty, and a socket file cannot be
// opened at all. The answer must be the same for the four of them, and must come without waiting.
TEST_F(AudioFileImporterCopy, PipesSocketsAndDevicesFailAtOnceAsNotAudio) {
    fs::create_directories(dir / "outside");
    const fs::path pipe = dir / "outside/pipe.wav";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const fs::path socketFile = dir / "outside/socket.wav";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The strict comparison leaves room for the closing zero byte that strcpy writes after the
    // path.
    ASSERT_LT(socketFile.string().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketFile.c_str());
    // It is bind that creates the socket file in the folder; nothing has to listen or connect for
    // the import to meet it.
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    for (const fs::path& source : {pipe, socketFile, fs::path("/dev/null"), fs::path("/dev/zero")}) {
        SCOPED_TRACE(source);
        // Runs on its own thread so that a blocked import can be noticed. Capturing by reference
        // is sound because get() below waits for the thread before source goes out of scope.
        auto attempt = std::async(std::launch::async, [&] {
            try {
                AudioFileImporter::prepareCopy(source, recordings, clock);
            } catch (const AudioFileImportError& e) {
                // Deduces the same optional type as the return after the try block, which the
                // lambda needs for a single return type. The empty optional there stands for an
                // import that was accepted.
                return std::optional(e.which());
            }
            return std::optional<AudioFileImportFailure>();
        });
        if (attempt.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "the import is still waiting on " << source;
            // Let a waiting open of the pipe go on so the test can end.
            ::close(::open(pipe.c_str(), O_WRONLY | O_NONBLOCK));
        }
        // An accepted import gives an empty optional, which equals no failure kind and so fails
        // the check. An exception of another type is thrown again by get().
        EXPECT_EQ(attempt.get(), AudioFileImportFailure::unsupportedAudio);
        EXPECT_TRUE(filesIn(recordings).empty());
    }
    ::close(listener);
}

// Mended: the length comes from decoding, never from a header's claim, and a
// rate no recording has is refused.
TEST_F(AudioFileImporterCopy, TheLengthIsTheDecodedOneAndImpossibleRatesAreRefused) {
    // An MP3 whose Xing header claims 2^31 frames.
    const fs::path mp3 = dir / "outside/Patched.mp3";
    // The encoder puts an information frame in front of the audio. It is marked "Xing" or "Info"
    // and has the same layout under either mark, hence the second search below.
    test::writeToneWithFfmpeg(mp3, 44100, 1, 3.0, "-c:a libmp3lame");
    std::string bytes = test::readFile(mp3);
    std::size_t tag = bytes.find("Xing");
    if (tag == std::string::npos) tag = bytes.find("Info");
    ASSERT_NE(tag, std::string::npos);
    // The mark is followed by four flag bytes, highest first, so bit 0 of the last one, at tag +
    // 7, says whether a frame count follows. If it does, the count takes the four bytes from tag +
    // 8.
    ASSERT_TRUE(static_cast<unsigned char>(bytes[tag + 7]) & 1) << "the header carries a frame count";
    // Writes 7f ff ff ff, highest byte first, which is 2147483647 frames. At 1152 samples a frame
    // and 44100 Hz that claims about 56 million seconds for a tone of three.
    for (int i = 0; i < 4; ++i) bytes[tag + 8 + std::size_t(i)] = i == 0 ? '\x7f' : '\xff';
    test::writeFile(mp3, bytes);
    const auto patched = AudioFileImporter::prepareCopy(mp3, recordings, clock);
    EXPECT_NEAR(patched.duration, 3.0, 0.08);
    ASSERT_TRUE(patched.waveform);
    // Were the bars spread over the claimed length, the tone would fall into the first of them and
    // the last would be near zero.
    EXPECT_GT(patched.waveform->back(), 0.5f) << "the waveform spans the audio that is there";

    // WAV files declaring 1 Hz and 2,147,483,647 Hz.
    for (const std::uint32_t rate : {1u, 2147483647u}) {
        SCOPED_TRACE(rate);
        const fs::path wav = dir / "outside/odd.wav";
        test::writeWav(wav, test::sineSamples(800, 16000, 1, 0.4), 16000, 1);
        std::string header = test::readFile(wav);
        // In this header the sample rate sits at byte 24, lowest byte first: a rate of 1 becomes
        // 01 00 00 00, and 2147483647 becomes ff ff ff 7f.
        for (int i = 0; i < 4; ++i) header[24 + std::size_t(i)] = char((rate >> (8 * i)) & 0xff);
        // Two bytes for each 16-bit mono sample, so the header stays consistent with itself and
        // the rate is the one thing wrong with it. The larger product, 4294967294, still fits in
        // 32 bits.
        const std::uint32_t byteRate = rate * 2u;
        for (int i = 0; i < 4; ++i) header[28 + std::size_t(i)] = char((byteRate >> (8 * i)) & 0xff);
        test::writeFile(wav, header);
        try {
            AudioFileImporter::prepareCopy(wav, recordings, clock);
            ADD_FAILURE() << "imported";
        } catch (const AudioFileImportError& e) {
            EXPECT_EQ(e.which(), AudioFileImportFailure::unsupportedAudio);
        }
        EXPECT_TRUE(filesIn(recordings).size() == 1u) << "only the MP3's copy";
    }
}

TEST_F(AudioFileImporterCopy, AnExistingFileIsNeverReplaced) {
    const fs::path source = dir / "outside/Call.wav";
    test::writeWav(source, test::sineSamples(16000, 16000, 1, 0.5), 16000, 1);
    // The first six digits of an id go into the file name, so this one leads to ABCDEF, the name
    // already in use below.
    const Uuid taken = *Uuid::parse("ABCDEF01-0000-4000-8000-000000000000");
    const Uuid free = *Uuid::parse("123456AA-0000-4000-8000-000000000000");
    const fs::path existing = recordings / "Import_1760000000_ABCDEF.wav";
    test::writeFile(existing, "someone else's audio");
    // Draws 0 and 1 return the taken id and draw 2 the free one. The importer has to ask again
    // after each clash, and more than once, to arrive at 123456.
    int draws = 0;
    const auto prepared =
        AudioFileImporter::prepareCopy(source, recordings, clock, [&] { return draws++ < 2 ? taken : free; });
    EXPECT_EQ(prepared.copy, recordings / "Import_1760000000_123456.wav");
    EXPECT_EQ(test::readFile(existing), "someone else's audio");
    EXPECT_EQ(test::readFile(prepared.copy), test::readFile(source));

    // A Recordings "folder" that is a file cannot be made: the file system's error, nothing touched.
    test::writeFile(dir / "blocked/Recordings", "x");
    EXPECT_THROW(AudioFileImporter::prepareCopy(source, dir / "blocked/Recordings", clock), Error);
    EXPECT_EQ(test::readFile(dir / "blocked/Recordings"), "x");
}

// The note pipeline as the import sees it: it answers when the test says so.
class ScriptedNotes final : public NoteGenerator {
public:
    // The requests pile up, while report and answer hold the callbacks of the latest call alone.
    // With two imports under way, only the second could still be answered.
    std::vector<Request> requests;
    Progress report;
    std::function<void(Outcome)> answer;

    // Returns without calling anything back, so the import stays open at this point until the test
    // goes on. Calling answer before an import has come this far would throw, as an empty
    // std::function does.
    void generate(Request request, Progress progress, std::function<void(Outcome)> done) override {
        requests.push_back(std::move(request));
        report = std::move(progress);
        answer = std::move(done);
    }
    // The transcript made, the notes still being written.
    void transcribed(const std::string& transcript) {
        // Needs at least one request. It runs the importer's callback right in the test's own
        // call, with no queue in between.
        requests.back().transcribed(Transcription{transcript, {}, {}, {}, {}, false});
    }
    // Hands over the transcript first and the outcome second, so the importer sees both steps in
    // the order of a real run.
    void finish(const Outcome& outcome) {
        transcribed(outcome.transcript);
        answer(outcome);
    }
    // Imports and recordings go through `generate` in one step.
    void transcribe(TranscribeRequest, Progress, std::function<void(Transcription)>) override { ADD_FAILURE(); }
    void writeNotes(Transcription, NotesRequest, Progress, std::function<void(Outcome)>) override { ADD_FAILURE(); }
    // Copies the text and nothing else, so any other field a test finds changed was not set by
    // this step.
    void applyTranscription(const Transcription& transcription, AudioRecordingSession& recording) const override {
        recording.transcriptText = transcription.transcript;
    }
    // Renames the recording only while it still bears the title taken from the file. A test can
    // thus tell which record the notes were applied to: an outdated one would still say "Recording
    // 3" and turn into "Budget talk", even after the user had typed a title.
    void applyNotes(const Outcome&, AudioRecordingSession& recording) const override {
        if (recording.title == "Recording 3") recording.title = "Budget talk";
    }
};

// Wires an importer to a store and a tracker under a temporary root. The importer is handed the
// members above it, so they have to be declared first; ids comes before it as well and is looked
// up through a lambda.
class AudioFileImporterRun : public ::testing::Test {
protected:
    test::ManualMain main;
    ManualExecutor work;
    test::TempDir dir;
    AppPaths paths = AppPaths::underRoot(dir.path());
    FakeClock clock{Date::fromUnixSeconds(1760000000.0)};
    UserDefaults defaults{fs::path()};
    KeychainStore keychain{std::make_shared<MemorySecretBackend>(), nullptr};
    AppSettings settings{defaults, keychain, [] { return std::vector<std::string>{}; }, clock};
    RecordingStore store{paths, clock, defaults};
    ProcessingTracker tracker;
    ScriptedNotes notes;
    // The importer calls the lambda for each id and not this function directly, so a test can put
    // its own source in place after the fixture is built.
    std::function<Uuid()> ids = &Uuid::random;
    AudioFileImporter importer{
        {paths.recordings(), store, tracker, notes, settings, clock, work, [this] { return ids(); }}};
    std::vector<std::string> statuses;
    std::optional<AudioRecordingSession> result;
    std::exception_ptr error;
    bool finished = false;
    std::vector<std::string> problems;

    // Gives nullopt both when there was no error and when the error is of another type. A test
    // that expects a certain failure is therefore not satisfied by some other exception.
    std::optional<AudioFileImportFailure> failure() const {
        try {
            if (error) std::rethrow_exception(error);
        } catch (const AudioFileImportError& e) {
            return e.which();
        } catch (...) {
        }
        return std::nullopt;
    }

    // Starts an import and runs it as far as it gets without the notes. The four values of the
    // last run stay in the fixture, and finished tells an import still waiting for its notes from
    // one that has ended.
    void start(const fs::path& source, std::optional<Uuid> folder = std::nullopt) {
        importer.importFile(
            source, folder, [this](const std::string& s) { statuses.push_back(s); },
            [this](std::optional<AudioRecordingSession> r, std::vector<std::string> p, std::exception_ptr e) {
                result = std::move(r);
                problems = std::move(p);
                error = e;
                finished = true;
            });
        // The copy is made on the worker, and what follows from it is queued for the main side.
        // Drained the other way round, that second part would still be waiting when start returns.
        work.drain();
        main.drain();
    }
};

TEST_F(AudioFileImporterRun, ImportedAudioBecomesARecordingWithItsNotes) {
    settings.setDefaultTheme("Sales call");
    const Uuid folder = Uuid::random();
    const fs::path source = dir / "outside/Recording 3.m4a";
    test::writeToneWithFfmpeg(source, 44100, 2, 2.0, "-c:a aac");
    // Moves the clock away from the fixture's starting time, so the createdAt check below tells
    // the moment of the import from the moment the fixture was set up.
    clock.advance(std::chrono::seconds(3));
    start(source, folder);

    // Listed at once, busy with its stage, while the pipeline works.
    ASSERT_FALSE(finished);
    ASSERT_EQ(store.recordings().size(), 1u);
    // A copy and not a reference, because the stored record changes once the outcome is applied.
    const AudioRecordingSession listed = store.recordings()[0];
    EXPECT_EQ(tracker.stage(listed.id), "Transcribing imported audio\u2026");
    // The import's run holds the recording: the recording screen starts none beside it.
    EXPECT_TRUE(tracker.hasNoteRun(listed.id));
    EXPECT_FALSE(tracker.beginNoteRun(listed.id));
    ASSERT_EQ(notes.requests.size(), 1u);
    // The reference stays good because no second generate call adds to the vector in this test.
    const auto& request = notes.requests[0];
    EXPECT_EQ(request.audioFile, listed.localAudioURL);
    EXPECT_EQ(request.clientFolderId, folder);
    EXPECT_EQ(request.templateName, "Sales call");
    EXPECT_TRUE(request.attendees.empty());
    EXPECT_TRUE(request.writeNotes);
    // A progress text goes two ways: to the tracker, as the stage of this recording, and to the
    // status callback, whose list is compared further down.
    notes.report("Writing the notes\u2026");
    EXPECT_EQ(tracker.stage(listed.id), "Writing the notes\u2026");

    // The outcome carries a transcript and one problem. Notes that could not be written do not
    // make the import fail: the result is there, and the problem is passed on beside it.
    notes.finish(NoteGenerator::Outcome{"We talked about the budget.", {}, {}, nullptr, {}, {},
                                        {"The notes could not be written: the service did not answer."}, false});
    main.drain();
    ASSERT_TRUE(finished);
    ASSERT_TRUE(result) << "failed";
    EXPECT_EQ(problems, std::vector<std::string>{"The notes could not be written: the service did not answer."})
        << "the caller says what went wrong";
    EXPECT_FALSE(tracker.stage(listed.id));
    EXPECT_FALSE(tracker.hasNoteRun(listed.id)) << "given back once its notes are saved";
    EXPECT_EQ(statuses, (std::vector<std::string>{"Transcribing imported audio\u2026", "Writing the notes\u2026"}));

    const AudioRecordingSession& r = *result;
    EXPECT_EQ(r.title, "Budget talk");
    EXPECT_EQ(r.transcriptText, "We talked about the budget.");
    EXPECT_EQ(r.createdAt, clock.now());
    EXPECT_NEAR(r.duration, 2.0, 0.05);
    EXPECT_EQ(r.source, AudioCaptureType::liveStream);
    EXPECT_EQ(r.sourceDeviceName, "Imported audio");
    EXPECT_EQ(r.localAudioURL.parent_path(), paths.recordings());
    // The source was made with 44100 Hz and two channels, so these two fields do not describe the
    // imported file. Its size, by contrast, is the real one.
    EXPECT_EQ(r.sampleRate, 16000.0);
    EXPECT_EQ(r.channelCount, 1);
    EXPECT_EQ(r.fileSizeBytes, static_cast<std::int64_t>(fs::file_size(source)));
    EXPECT_EQ(r.category, "Sales call");
    EXPECT_EQ(r.clientFolderId, folder);
    EXPECT_FALSE(r.isStarred || r.isSyncedToR2 || r.isDispatchedToTeams);
    ASSERT_TRUE(r.waveformSamples);
    EXPECT_EQ(r.waveformSamples->size(), 36u);
    // The scripted outcome has no summary, and an import of this kind leaves importedAt empty.
    EXPECT_FALSE(r.summary || r.importedAt || r.calendarEventTitle);
    // The recording as the store saved it, with the save's stamp.
    EXPECT_EQ(store.recordings()[0].transcriptText, r.transcriptText);
    EXPECT_EQ(store.recordings()[0].updatedAt, r.updatedAt);
}

// Mended: the outcome lands on the record as it stands when the pipeline ends, so
// edits made meanwhile stay; a recording deleted meanwhile does not come back.
TEST_F(AudioFileImporterRun, EditsMadeWhileItRunsStayAndADeletedRecordingStaysGone) {
    const fs::path source = dir / "outside/Recording 3.wav";
    test::writeWav(source, test::sineSamples(8000, 16000, 1, 0.4), 16000, 1);
    start(source);
    ASSERT_EQ(store.recordings().size(), 1u);
    const Uuid id = store.recordings()[0].id;
    const Uuid folder = Uuid::random();
    // Three edits go straight into the store while the importer waits for its outcome. None of
    // them may be overwritten by the record as it was when the import began.
    store.modify(id, [](AudioRecordingSession& r) { r.title = "Kickoff"; });
    store.toggleStar(id);
    store.setClientFolder(id, folder);
    notes.finish(NoteGenerator::Outcome{"We talked about the budget.", {}, {}, nullptr, {}, {}, {}, false});
    main.drain();
    ASSERT_TRUE(result) << "failed";
    const AudioRecordingSession* returned = &*result;
    // Checks both the record given to the caller and the one in the store, since either could be
    // out of date on its own. The fatal check inside covers a store that no longer knows the id.
    for (const AudioRecordingSession* r : {returned, store.recording(id)}) {
        ASSERT_TRUE(r);
        EXPECT_EQ(r->title, "Kickoff");
        EXPECT_TRUE(r->isStarred);
        EXPECT_EQ(r->clientFolderId, folder);
        EXPECT_EQ(r->transcriptText, "We talked about the budget.");
    }

    // Clears what the first run left behind, or the checks below could pass on its values.
    result.reset();
    finished = false;
    start(dir / "outside/Recording 3.wav");
    ASSERT_EQ(store.recordings().size(), 2u);
    // The newest recording comes first in the list, so index 0 is the second import. Importing the
    // same file again makes a recording of its own.
    const Uuid second = store.recordings()[0].id;
    ASSERT_TRUE(store.deleteRecording(second));
    notes.finish(NoteGenerator::Outcome{"Gone.", {}, {}, nullptr, {}, {}, {}, false});
    main.drain();
    ASSERT_TRUE(finished);
    EXPECT_FALSE(result);
    EXPECT_EQ(failure(), AudioFileImportFailure::deleted);
    EXPECT_FALSE(store.recording(second));
    EXPECT_EQ(store.recordings().size(), 1u);
    // The note run is given back on this path too; otherwise the tracker would stay busy with a
    // recording that no longer exists.
    EXPECT_FALSE(tracker.isBusy());
    EXPECT_FALSE(tracker.hasNoteRun(second));
}

// The app quits or crashes while an imported file's notes are written: the
// transcript is on the recording already when the notes are asked for.
TEST_F(AudioFileImporterRun, TheTranscriptIsSavedBeforeTheNotesAreWritten) {
    const fs::path source = dir / "outside/Recording 3.wav";
    test::writeWav(source, test::sineSamples(8000, 16000, 1, 0.4), 16000, 1);
    start(source);
    ASSERT_EQ(store.recordings().size(), 1u);
    const Uuid id = store.recordings()[0].id;
    // The main queue is not drained after this call, so the transcript has to be saved before the
    // callback returns.
    notes.transcribed("We talked about the budget.");
    notes.report("Writing the notes\u2026");
    EXPECT_FALSE(finished);
    UserDefaults laterDefaults{fs::path()};
    // A second store over the same folders sees what is on disk and not what the first one holds
    // in memory.
    const RecordingStore afterRestart{paths, clock, laterDefaults};
    ASSERT_TRUE(afterRestart.recording(id));
    EXPECT_EQ(afterRestart.recording(id)->transcriptText, "We talked about the budget.");
    EXPECT_EQ(afterRestart.recording(id)->title, "Recording 3") << "the notes have not come";
}

TEST_F(AudioFileImporterRun, WithAutomaticNotesOffTheSummarySaysSo) {
    settings.setAutoSummarize(false);
    const fs::path source = dir / "outside/memo.wav";
    test::writeWav(source, test::sineSamples(8000, 16000, 1, 0.4), 16000, 1);
    start(source);
    ASSERT_EQ(notes.requests.size(), 1u);
    EXPECT_FALSE(notes.requests[0].writeNotes);
    // The last value of the outcome is true in this test and false in the others. The scripted
    // pipeline sets no summary, so the sentence checked below does not come from it.
    notes.finish(NoteGenerator::Outcome{"Just a memo.", {}, {}, nullptr, {}, {}, {}, true});
    main.drain();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->summary, "Transcribed on this computer. The notes are written when you ask for them.");
    EXPECT_EQ(store.recordings()[0].summary, result->summary);
}

// The file is refused during the copy, so the import ends within start and the note pipeline is
// never asked.
TEST_F(AudioFileImporterRun, FailuresLeaveNothingInTheLibrary) {
    test::writeFile(dir / "outside/notes.wav", "plain text, not audio");
    start(dir / "outside/notes.wav");
    ASSERT_TRUE(finished);
    EXPECT_FALSE(result);
    EXPECT_EQ(failure(), AudioFileImportFailure::unsupportedAudio);
    EXPECT_TRUE(store.recordings().empty());
    EXPECT_TRUE(filesIn(paths.recordings()).empty());
    EXPECT_TRUE(notes.requests.empty());
    EXPECT_FALSE(tracker.isBusy());
}

TEST_F(AudioFileImporterRun, AnImportTheStoreRefusesIsNotReportedAsImported) {
    // The store already holds a recording named after the copy (its file is gone).
    const Uuid clash = *Uuid::parse("ABCDEF01-0000-4000-8000-000000000000");
    AudioRecordingSession held;
    held.id = Uuid::random();
    held.title = "Held";
    held.category = "Meeting";
    held.sourceDeviceName = "Microphone";
    // No file is created at this path. The name is therefore free on disk and the copy succeeds,
    // which lets the import get as far as the store before it is refused.
    held.localAudioURL = paths.recordings() / "Import_1760000000_ABCDEF.wav";
    ASSERT_TRUE(store.add(held));
    // Returns the same id at each call. That is enough because no file of that name exists, so the
    // first draw is accepted.
    ids = [clash] { return clash; };

    const fs::path source = dir / "outside/call.wav";
    test::writeWav(source, test::sineSamples(8000, 16000, 1, 0.4), 16000, 1);
    start(source);
    ASSERT_TRUE(finished);
    EXPECT_FALSE(result);
    EXPECT_EQ(failure(), AudioFileImportFailure::notAdded);
    ASSERT_EQ(store.recordings().size(), 1u);
    // The earlier recording is the one that stays; the refused import neither replaces nor changes
    // places with it.
    EXPECT_EQ(store.recordings()[0].id, held.id);
    EXPECT_TRUE(filesIn(paths.recordings()).empty()); // the copy went with the refusal
    EXPECT_TRUE(notes.requests.empty());
    EXPECT_FALSE(tracker.isBusy());
}

} // namespace
} // namespace nembit
