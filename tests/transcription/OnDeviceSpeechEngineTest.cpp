/*
 * Exercises the on-device speech engine from model download to finished transcript, using a
 * loopback HTTP server, temporary folders and a fake system recogniser. A test either serves a
 * model file over HTTP or writes it to disk with its checksum sidecar, then calls the engine's
 * load, download or transcribe methods. It judges the outcome by the returned text and notes, the
 * captured log, the server's request counts and how many runtimes were built. Tests of overlapping
 * work hold a file on the server so that a download stays in flight, and must release it before
 * joining the download's thread. Tests that need the reference model skip themselves when it is
 * not on disk.
 */
#include "transcription/OnDeviceSpeechEngine.h"

#include "app/SpokenLanguage.h"
#include "platform/speech/SpeechModelRuntime.h"
#include "platform/speech/diarisation/SpeakerDiariser.h"
#include "platform/speech/whisper/WhisperModelDownloader.h"
#include "platform/speech/whisper/WhisperRuntime.h"
#include "support/AudioFixtures.h"
#include "support/LoopbackServer.h"
#include "support/QuitDuringWork.h"
#include "support/SpeechFixture.h"
#include "support/TempDir.h"
#include "support/TestEnvironment.h"
#include "support/WhisperModelWriter.h"
#include "transcription/DiarisationEngine.h"
#include "transcription/DictationCleanup.h"
#include "transcription/SystemSpeechTranscriber.h"
#include "transcription/WhisperEngineError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <sstream>

namespace nembit {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// These are the engine's names for models and also their folder names. The hub knows the same
// models by file name, such as ggml-base.en.bin, so tests that serve or count files use those
// names instead.
const std::string kBaseEn = "openai_whisper-base.en";
const std::string kBase = "openai_whisper-base";
const std::string kAccurate = std::string(transcriptionQuality::accurateModelName);

// Built from the NEMBIT_SOURCE_DIR macro, so the directory the tests are run from does not enter
// into it unless that macro is itself a relative path.
fs::path referenceModel() {
    return fs::path(NEMBIT_SOURCE_DIR) / ".." / "shared" / "whisper-reference" / "models" / "synthetic-en-3dec-f16.bin";
}

// This has to be a macro: GTEST_SKIP returns from the function it is expanded in, so inside a
// helper it would leave only the helper and the test would carry on. Use it as a statement of its
// own before any work is done.
#define SKIP_WITHOUT_REFERENCE_MODEL()                                                                                \
    if (!fs::exists(referenceModel()))                                                                                 \
    GTEST_SKIP() << "whisper reference model not found at " << referenceModel()

// Binary mode keeps the bytes exact on platforms that translate line ends; a changed byte would
// change both size and checksum. A file that cannot be opened gives an empty string rather than an
// error.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The public model hub on 127.0.0.1: serves ggml files with the hub's checksum header, can hold
// an answer until released, and counts what was asked for.
class HubStandIn {
public:
    // The handler runs on the server's threads while the test thread changes the maps, so every
    // access to them goes through mutex_.
    HubStandIn() {
        server_.server().Get(R"(/repo/resolve/main/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string file = req.matches[1];
            std::string body;
            {
                // The lock covers only the lookup and a copy of the bytes. Hashing and sending
                // then run without it, and held() can take the same non-recursive mutex for each
                // chunk.
                std::lock_guard lock(mutex_);
                // Counted before the lookup, so a request answered with 404 counts too. The
                // fallback tests depend on this to see that a model the hub does not have was
                // asked for.
                ++requests_[file];
                const auto it = files_.find(file);
                if (it == files_.end()) {
                    res.status = 404;
                    return;
                }
                body = it->second;
            }
            // sha256Hex takes a path, so the body goes through a temporary file. The header is
            // worked out from the very bytes being sent, so any served content, even filler,
            // matches its own checksum. The value is quoted in the manner of an ETag.
            test::TempDir dir;
            test::writeFile(dir / "f", body);
            res.set_header("X-Linked-Etag", "\"" + WhisperModelDownloader::sha256Hex(dir / "f") + "\"");
            res.set_header("X-Repo-Commit", "5359861c739e955e79d9a303bcbc70fb988958b1");
            // A held file trickles out a byte at a time, like a slow link, until it is released.
            res.set_content_provider(body.size(), "application/octet-stream",
                                     [this, file, body](size_t offset, size_t length, httplib::DataSink& sink) {
                                         // The hold is looked up again for each chunk, so a
                                         // release takes effect within about 100 ms. The last byte
                                         // is sent even while held. An 8192-byte file therefore
                                         // sleeps 8191 times, roughly 819 seconds, which in
                                         // practice means it does not finish until released; a
                                         // one-byte file is not held at all.
                                         if (held(file) && offset + 1 < body.size()) {
                                             std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                             return sink.write(body.data() + offset, 1);
                                         }
                                         // After a release, everything from the current offset
                                         // onwards goes out in one write. The lambda owns its copy
                                         // of the body because the handler has returned by the
                                         // time it runs.
                                         return sink.write(body.data() + offset, length);
                                     });
        });
    }
    std::string baseUrl() const { return server_.baseUrl() + "/repo/resolve/main"; }
    // Replacing a file does not disturb a transfer already running, which sends its own copy.
    void serve(const std::string& file, std::string bytes) {
        std::lock_guard lock(mutex_);
        files_[file] = std::move(bytes);
    }
    // Call this before the download starts, since a file that is not held goes out whole in the
    // first write.
    void hold(const std::string& file) {
        std::lock_guard lock(mutex_);
        hold_.insert(file);
    }
    void release(const std::string& file) {
        std::lock_guard lock(mutex_);
        hold_.erase(file);
    }
    bool held(const std::string& file) {
        std::lock_guard lock(mutex_);
        return hold_.count(file) > 0;
    }
    // Indexing the map creates a zero entry for a file nobody has asked for, so the answer is then
    // 0 and the method cannot be const. Tests poll this count to learn that a download is under
    // way.
    int requests(const std::string& file) {
        std::lock_guard lock(mutex_);
        return requests_[file];
    }

private:
    test::LoopbackServer server_;
    std::mutex mutex_;
    std::map<std::string, std::string> files_;
    std::set<std::string> hold_;
    std::map<std::string, int> requests_;
};

// The system recogniser's place: what it was asked and a fixed answer.
class RecordingSystemSpeech final : public SystemSpeechTranscriber {
public:
    // The answer is the same for any audio, so finding this sentence in a result shows that the
    // system recogniser was used. The text has seven words but only one is timed, hence the single
    // word that tests expect. The call list has no lock, so read it once no transcription is
    // running.
    Result transcribe(const fs::path& audio, const std::string& locale, std::stop_token) override {
        calls.push_back({audio, locale});
        return {"Hello world please call me tomorrow morning", {{"Hello", 0.3, 0.6, 0.9f}}};
    }
    std::vector<std::pair<fs::path, std::string>> calls;
};

// Our Whisper runtime, counted.
std::atomic<int> runtimesMade{0};

// The order of the members matters. The engine comes last because its initialiser reads the
// folder, the hub's address, the recogniser and the diarisation engine. It is also destroyed
// first, while the plain pointer it was given to diarisation is still valid.
struct Rig {
    test::TempDir dir;
    HubStandIn hub;
    std::shared_ptr<RecordingSystemSpeech> systemSpeech = std::make_shared<RecordingSystemSpeech>();
    DiarisationEngine diarisation;
    OnDeviceSpeechEngine engine{OnDeviceSpeechEngine::Dependencies{
        dir / "Documents", hub.baseUrl(),
        [](const fs::path& file) {
            // The counter is shared by the whole test program and is not reset, so tests compare
            // it with a value noted beforehand.
            ++runtimesMade;
            return std::make_shared<WhisperRuntime>(file, 2);
        },
        systemSpeech, &diarisation}};

    // Both helpers dereference the optional path unchecked. That holds because the rig gives the
    // engine a documents folder, but they should be called with usable model names only.
    fs::path folder(const std::string& name) { return *engine.modelFolderURL(name); }
    fs::path bookkeeping(const std::string& name) { return *engine.downloadMetadataFolderURL(name); }
    // A model put in place as a finished download would leave it.
    void place(const std::string& name, const std::string& bytes, const std::optional<std::string>& sidecarHash) {
        // Only the first hub file of the model is written, which is enough for the models here, as
        // each maps to a single file.
        const std::string file = OnDeviceSpeechEngine::hubFiles(name).front();
        test::writeFile(folder(name) / file, bytes);
        // The hash is the second line of the sidecar. With no hash, no sidecar is written at all,
        // though one left by an earlier call stays where it is.
        if (sidecarHash) test::writeFile(bookkeeping(name) / (file + ".metadata"), "main\n" + *sidecarHash + "\n1.0\n");
    }
};

TEST(OnDeviceSpeechEngineTest, ModelsLiveUnderDocumentsAndMapToTheHubsFiles) {
    Rig rig;
    EXPECT_EQ(rig.folder(kBaseEn), rig.dir / "Documents/huggingface/models/ggerganov/whisper.cpp" / kBaseEn);
    EXPECT_EQ(rig.bookkeeping(kBaseEn),
              rig.dir / "Documents/huggingface/models/ggerganov/whisper.cpp/.cache/huggingface/download" / kBaseEn);
    EXPECT_EQ(OnDeviceSpeechEngine::hubFiles(kAccurate), std::vector<std::string>{"ggml-large-v3-turbo-q5_0.bin"});
    EXPECT_EQ(OnDeviceSpeechEngine::hubFiles(kBaseEn), std::vector<std::string>{"ggml-base.en.bin"});
    EXPECT_EQ(OnDeviceSpeechEngine::hubFiles(kBase), std::vector<std::string>{"ggml-base.bin"});

    // An empty name, a leading dot and either kind of path separator make a name unusable. Queries
    // answer quietly with false or 0, while deletion throws and quotes the name, so a caller
    // learns that nothing was removed.
    for (const std::string name : {"", ".hidden", "a/b", "a\\b"}) {
        EXPECT_FALSE(rig.engine.isModelDownloaded(name)) << name;
        EXPECT_EQ(rig.engine.modelSizeOnDisk(name), 0) << name;
        try {
            rig.engine.deleteModel(name);
            ADD_FAILURE() << name;
        } catch (const WhisperEngineError& e) {
            EXPECT_EQ(e.which(), WhisperEngineErrorCase::unsafeModelName);
            EXPECT_EQ(std::string(e.what()), "\"" + name + "\" is not a usable model name, so nothing was deleted.");
        }
    }
    // Without a documents folder there is no path for any model, so even a well-formed name gives
    // no folder and cannot be deleted.
    OnDeviceSpeechEngine homeless({std::nullopt, "", {}, {}, nullptr});
    EXPECT_FALSE(homeless.modelFolderURL(kBaseEn));
    EXPECT_THROW(homeless.deleteModel(kBaseEn), WhisperEngineError);
}

TEST(OnDeviceSpeechEngineTest, AModelIsCompleteWithSubstantialFilesAndNoUnfinishedDownload) {
    Rig rig;
    EXPECT_FALSE(rig.engine.isModelDownloaded(kBaseEn));
    fs::create_directories(rig.folder(kBaseEn));
    EXPECT_FALSE(rig.engine.isModelDownloaded(kBaseEn)); // a folder without the model file
    // These two sizes pin the boundary: 4095 bytes is too small to count as a model, 4096 is
    // enough. Content and checksum play no part in this question, as no sidecar exists yet.
    rig.place(kBaseEn, std::string(4095, 'x'), std::nullopt);
    EXPECT_FALSE(rig.engine.isModelDownloaded(kBaseEn));
    rig.place(kBaseEn, std::string(4096, 'x'), std::nullopt);
    EXPECT_TRUE(rig.engine.isModelDownloaded(kBaseEn));
    // The unfinished file lies two folders down, so the search of the bookkeeping has to be
    // recursive. It overrules a model file that is large enough by itself.
    test::writeFile(rig.bookkeeping(kBaseEn) / "a" / "b" / "ggml-base.en.bin.incomplete", "part");
    EXPECT_FALSE(rig.engine.isModelDownloaded(kBaseEn));
    fs::remove_all(rig.bookkeeping(kBaseEn) / "a");
    // The sum shows what is counted: 4096 bytes of model and 904 in a subfolder make 5000. Had the
    // 1000 bytes of metadata been included, the answer would be 6000.
    test::writeFile(rig.bookkeeping(kBaseEn) / "ggml-base.en.bin.metadata", std::string(1000, 'm'));
    test::writeFile(rig.folder(kBaseEn) / "extra" / "notes.txt", std::string(904, 'n'));
    EXPECT_EQ(rig.engine.modelSizeOnDisk(kBaseEn), 5000); // the bookkeeping is not counted
    EXPECT_FALSE(rig.engine.isModelDownloaded("openai_whisper-tiny")); // no such model
}

TEST(OnDeviceSpeechEngineTest, SizeTextsAndStoredModelNote) {
    // Units are decimal and chosen from the exact byte count before rounding. That is why
    // 999,600,000 reads as 1000 MB and not 1.0 GB, and why 999,999 is still less than 1 MB.
    // Gigabytes keep one decimal, so 1.549 becomes 1.5.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "nothing"},           {999'999, "less than 1 MB"}, {632'000'000, "632 MB"},
        {999'600'000, "1000 MB"}, {1'000'000'000, "1.0 GB"},   {1'549'000'000, "1.5 GB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(OnDeviceSpeechEngine::sizeText(bytes), text) << bytes;
    // The second argument only decides whether the sentence about downloading again is added.
    EXPECT_EQ(OnDeviceSpeechEngine::storedModelNote(632'000'000, false),
              "The accurate model is on this computer, using 632 MB.");
    EXPECT_EQ(OnDeviceSpeechEngine::storedModelNote(632'000'000, true),
              "The accurate model is on this computer, using 632 MB. Deleting it means it downloads again next time you "
              "record.");
}

TEST(OnDeviceSpeechEngineTest, DownloadsWithProgressAndTheCheckThenLoadsAndDeletes) {
    SKIP_WITHOUT_REFERENCE_MODEL();
    Rig rig;
    rig.hub.serve("ggml-base.en.bin", slurp(referenceModel()));
    std::vector<double> fractions;
    // The callback appends to a plain vector, which is read only after the call has returned.
    // Progress may repeat a value but must not go back, and it has to end at 1.
    rig.engine.ensureModelDownloaded(kBaseEn, [&](double f) { fractions.push_back(f); });
    EXPECT_TRUE(rig.engine.isModelDownloaded(kBaseEn));
    ASSERT_FALSE(fractions.empty());
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_FALSE(rig.engine.isModelDownloading());
    rig.engine.ensureModelDownloaded(kBaseEn, {}); // already complete: no second request
    // The count stays at 1 only if the second call found the finished model on disk. That call
    // also shows that an empty progress callback is accepted.
    EXPECT_EQ(rig.hub.requests("ggml-base.en.bin"), 1);

    const int before = runtimesMade;
    rig.engine.loadModel(kBaseEn);
    rig.engine.loadModel(kBaseEn); // the loaded model is not loaded again
    EXPECT_EQ(runtimesMade, before + 1);
    EXPECT_TRUE(rig.engine.isModelLoaded());
    EXPECT_EQ(rig.engine.loadedModelName(), kBaseEn);
    EXPECT_GT(rig.engine.modelSizeOnDisk(kBaseEn), 8'000'000);

    // Deleting has to unload the model as well as remove its folder, or the engine would go on
    // naming a model that is no longer on disk.
    rig.engine.deleteModel(kBaseEn);
    EXPECT_FALSE(fs::exists(rig.folder(kBaseEn)));
    EXPECT_FALSE(rig.engine.isModelLoaded());
    EXPECT_EQ(rig.engine.loadedModelName(), std::nullopt);
    rig.engine.deleteModel(kBaseEn); // nothing there: no error
}

TEST(OnDeviceSpeechEngineTest, AFailedDownloadPassesItsErrorOnAndLeavesTheEngineFree) {
    Rig rig; // the stand-in has no such file
    // The download error arrives with its own type from both entry points, because loadModel
    // starts a download itself when the model is absent. The downloading flag has to be cleared on
    // each failing path, or later downloads would be refused.
    EXPECT_THROW(rig.engine.ensureModelDownloaded(kBase, {}), WhisperDownloadError);
    EXPECT_FALSE(rig.engine.isModelDownloading());
    EXPECT_THROW(rig.engine.loadModel(kBase), WhisperDownloadError);
    EXPECT_FALSE(rig.engine.isModelDownloading());
    EXPECT_FALSE(rig.engine.isModelLoaded());
}

// Mended: every model file is checked before it runs; one without a sidecar hash never runs.
TEST(OnDeviceSpeechEngineTest, AModelIsCheckedBeforeItLoadsAndRemovedWhenItFails) {
    // 8192 bytes is above the 4096 minimum, so the model counts as downloaded although its
    // contents have not been verified. Only loading runs the checksum.
    const std::string bytes(8192, 'w');
    struct Case {
        const char* what;
        std::optional<std::string> sidecar;
        const char* message;
    };
    const Case cases[] = {
        {"damaged", std::string(64, 'a'),
         "The transcription model did not download correctly (ggml-base.bin). nembit has removed it and will fetch it "
         "again."},
        {"no sidecar", std::nullopt,
         "The transcription model could not be checked (ggml-base.bin has no checksum). nembit has removed it and will "
         "fetch it again."},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.place(kBase, bytes, c.sidecar);
        ASSERT_TRUE(rig.engine.isModelDownloaded(kBase));
        const int before = runtimesMade;
        try {
            rig.engine.loadModel(kBase);
            ADD_FAILURE() << c.what;
        } catch (const WhisperEngineError& e) {
            EXPECT_EQ(e.which(), WhisperEngineErrorCase::modelCorrupt) << c.what;
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        // An unchanged count shows that the check came before the runtime was built, so the
        // rejected bytes were not parsed as a model.
        EXPECT_EQ(runtimesMade, before) << c.what;
        EXPECT_FALSE(fs::exists(rig.folder(kBase))) << c.what;
        EXPECT_FALSE(rig.engine.isModelDownloading());
    }
}

TEST(OnDeviceSpeechEngineTest, WhileOneDownloadRunsAnotherIsRefusedAndLoadsWait) {
    Rig rig;
    rig.hub.serve("ggml-base.bin", std::string(8192, 'b'));
    // Held before the download starts, so the transfer is sure to be still running during the
    // checks below.
    rig.hub.hold("ggml-base.bin");
    auto download = std::async(std::launch::async, [&] { rig.engine.ensureModelDownloaded(kBase, {}); });
    while (rig.hub.requests("ggml-base.bin") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The second request names a different model and is refused all the same: the limit is one
    // download for the engine, not one for each model.
    try {
        rig.engine.ensureModelDownloaded(kBaseEn, {});
        ADD_FAILURE();
    } catch (const WhisperEngineError& e) {
        EXPECT_EQ(std::string(e.what()), "The transcription model is already being downloaded.");
    }
    rig.engine.loadModel(kBaseEn); // returns without loading
    EXPECT_FALSE(rig.engine.isModelLoaded());
    // The release has to come before get(), which would otherwise wait many minutes for the
    // trickling file. get() also rethrows any exception from the download thread, so a failed
    // download fails the test.
    rig.hub.release("ggml-base.bin");
    download.get();
    EXPECT_TRUE(rig.engine.isModelDownloaded(kBase));
    EXPECT_FALSE(rig.engine.isModelDownloading());
}


// Voices taking turns in one 16 kHz WAV file; gives the times where each turn starts.
std::vector<double> conversation(const fs::path& folder, const fs::path& wav) {
    const std::pair<const char*, const char*> turns[] = {
        {"awb", "good morning everyone, thank you all for joining the weekly planning call"},
        {"slt", "thanks for having me, I have two updates about the budget and the hiring plan"},
        {"rms", "before we start, could someone share the agenda in the chat please"},
    };
    std::vector<std::int16_t> all;
    std::vector<double> starts;
    int n = 0;
    for (const auto& [voice, text] : turns) {
        // The start of a turn is the number of samples before it divided by the rate, so 80,000
        // samples give 5.0 seconds. The first turn starts at 0, and no pause is added between
        // turns. The sum is right only for 16 kHz mono speech.
        starts.push_back(double(all.size()) / 16000.0);
        // The counter gives each rendering its own name, so a later turn does not overwrite an
        // earlier one.
        const auto samples = test::readWavSamples(test::renderSpeech(folder, text, voice, "turn" + std::to_string(n++)));
        all.insert(all.end(), samples.begin(), samples.end());
    }
    test::writeWav(wav, all, 16000, 1);
    return starts;
}

TEST(OnDeviceTranscriptionTest, ARecordingGoesThroughDownloadCheckLoadRecognitionGateAndSpeakers) {
    SKIP_WITHOUT_REFERENCE_MODEL();
    Rig rig;
    rig.hub.serve("ggml-base.en.bin", slurp(referenceModel()));
    // The start times are dropped here because a model with random weights gives no word times
    // worth comparing with them.
    conversation(rig.dir.path(), rig.dir / "meeting.wav");
    test::LogCapture log;
    std::vector<double> fractions;
    const auto out = rig.engine.transcribeWithSpeakers(rig.dir / "meeting.wav", {"Acme", "Zed Lee"}, "en-AU",
                                                       SpokenLanguage::named("English"), true, TranscriptionQuality::fast,
                                                       [&](double f) { fractions.push_back(f); });
    EXPECT_EQ(rig.engine.loadedModelName(), kBaseEn);
    EXPECT_TRUE(rig.engine.isModelDownloaded(kBaseEn));
    ASSERT_FALSE(fractions.empty());
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
    EXPECT_TRUE(rig.systemSpeech->calls.empty());
    // Whole seconds, as the engine logs them: integer division drops the rest, so 251,200 samples
    // count as 15 seconds. The log line is checked in two pieces because the time taken stands
    // between them.
    const size_t seconds = test::readWavSamples(rig.dir / "meeting.wav").size() / 16000;
    EXPECT_TRUE(log.contains("[nembit] transcribed " + std::to_string(seconds) + " s of audio in "));
    EXPECT_TRUE(log.contains(" s with openai_whisper-base.en"));
    EXPECT_TRUE(log.contains("[nembit] speech gate: kept "));
    // The model's weights are random, so its words mean nothing; what it kept must hang together.
    EXPECT_EQ(out.text, DictationCleanup::spokenText(out.text));
    // Either outcome is allowed. When nothing is left, the dropped count has to be above zero,
    // which tells a transcript emptied by the speech gate from a recording that was never
    // recognised.
    if (out.text.empty()) {
        EXPECT_TRUE(out.words.empty());
        EXPECT_TRUE(out.spans.empty());
        EXPECT_GT(out.dropped.passages, 0);
    } else {
        EXPECT_TRUE(log.contains("[nembit] worked out who said what in "));
        EXPECT_FALSE(out.speakerNote);
        EXPECT_FALSE(out.spans.empty());
        for (const auto& span : out.spans) EXPECT_FALSE(span.text.empty());
    }
}

TEST(OnDeviceTranscriptionTest, AnAccurateModelThatFailsFallsBackToTheSmallerModelOfTheLanguage) {
    SKIP_WITHOUT_REFERENCE_MODEL();
    // Only English has a model of its own. Other languages, and automatic detection, need the
    // multilingual one.
    const std::pair<const char*, std::string> cases[] = {
        {"English", kBaseEn}, {"French", kBase}, {"Detect automatically", kBase}};
    for (const auto& [language, model] : cases) {
        Rig rig; // the stand-in has no accurate model
        // Both small models have the same contents, so only the requested file and the logged name
        // can show which was chosen.
        rig.hub.serve("ggml-base.en.bin", slurp(referenceModel()));
        rig.hub.serve("ggml-base.bin", slurp(referenceModel()));
        // The tone has to pass the voice check, because the log line naming the model appears only
        // after recognition has run.
        test::writeWav(rig.dir / "tone.wav", test::sineSamples(16000, 16000, 1, 0.3), 16000, 1);
        test::LogCapture log;
        const auto out = rig.engine.transcribeWithSpeakers(rig.dir / "tone.wav", {}, "en-AU",
                                                           SpokenLanguage::named(language), false,
                                                           TranscriptionQuality::accurate);
        // The random weights may leave no text, so the note is looked at only when there is a
        // transcript for it to describe. The rfind from position 0 is a starts-with test; the
        // reason after the colon is left open.
        if (!out.text.empty()) {
            ASSERT_TRUE(out.qualityNote) << language;
            EXPECT_EQ(out.qualityNote->rfind("the transcript came from the fast model, as the accurate one could not "
                                             "be used: ",
                                             0),
                      0u)
                << *out.qualityNote;
        }
        // The accurate model is asked for once and its 404 is not retried before falling back.
        EXPECT_EQ(rig.hub.requests("ggml-large-v3-turbo-q5_0.bin"), 1) << language;
        EXPECT_EQ(rig.engine.loadedModelName(), model) << language;
        EXPECT_TRUE(log.contains("[OnDeviceSpeechEngine] " + kAccurate +
                                 " unavailable, falling back to the smaller model: The speech model"))
            << language;
        EXPECT_TRUE(log.contains(" s with " + model)) << language;
        EXPECT_TRUE(rig.systemSpeech->calls.empty()) << language;
    }
}

TEST(OnDeviceTranscriptionTest, WithoutAUsableModelTheSystemRecogniserTranscribes) {
    // All four pairings of quality and speaker marking must end at the system recogniser. Further
    // down, the request count for the accurate model is compared with a bool, which means 1 for
    // accurate quality and 0 for fast.
    for (const auto quality : {TranscriptionQuality::fast, TranscriptionQuality::accurate}) {
        for (const bool diarise : {true, false}) {
            Rig rig; // the stand-in serves no model at all
            test::writeWav(rig.dir / "speech.wav", test::sineSamples(16000, 16000, 1, 0.3), 16000, 1);
            test::LogCapture log;
            const auto out = rig.engine.transcribeWithSpeakers(rig.dir / "speech.wav", {}, "fr-FR",
                                                               SpokenLanguage::named("French"), diarise, quality);
            // An assertion, not an expectation, because the next line reads the first element.
            ASSERT_EQ(rig.systemSpeech->calls.size(), 1u);
            EXPECT_EQ(rig.systemSpeech->calls[0].second, "fr-FR");
            EXPECT_EQ(out.text, "Hello world please call me tomorrow morning");
            EXPECT_EQ(out.words.size(), 1u);
            EXPECT_TRUE(out.spans.empty());
            // The fallback's text does not pass through the speech gate, so the tally of dropped
            // passages stays at its default.
            EXPECT_EQ(out.dropped, DictationCleanup::SpeechGate::Dropped{});
            if (diarise)
                EXPECT_EQ(out.speakerNote, "who said what is not marked: the transcript came from the smaller recogniser "
                                           "built into nembit, which does not tell speakers apart");
            else
                EXPECT_EQ(out.speakerNote, std::nullopt);
            EXPECT_TRUE(log.contains("[OnDeviceSpeechEngine] Whisper initialization deferred, falling back to the "
                                     "smaller recogniser built into nembit: "));
            // Mended: the recording says it was heard by the fallback.
            ASSERT_TRUE(out.qualityNote);
            EXPECT_EQ(out.qualityNote->rfind("the transcript came from the smaller recogniser built into nembit instead of "
                                             "the on-device model, so it may be less accurate: ",
                                             0),
                      0u)
                << *out.qualityNote;
            // Fast quality never tries another model.
            EXPECT_EQ(rig.hub.requests("ggml-large-v3-turbo-q5_0.bin"), quality == TranscriptionQuality::accurate);
            // With accurate quality this is the second model tried. The system recogniser comes in
            // only once both have failed.
            EXPECT_EQ(rig.hub.requests("ggml-base.bin"), 1);
        }
    }
    Rig alone;
    // With the last resort taken away, the caller gets one general error in place of the download
    // error that led to it.
    alone.engine.setSystemSpeech(nullptr);
    test::writeWav(alone.dir / "speech.wav", test::sineSamples(16000, 16000, 1, 0.3), 16000, 1);
    try {
        alone.engine.transcribeWithSpeakers(alone.dir / "speech.wav", {}, "en-US", SpokenLanguage::named("English"),
                                            false, TranscriptionQuality::fast);
        ADD_FAILURE();
    } catch (const WhisperEngineError& e) {
        EXPECT_EQ(std::string(e.what()), "Transcription could not start.");
    }
}

TEST(OnDeviceTranscriptionTest, SilenceSkipsTheRecogniserAndUnreadableAudioGoesToTheSystemRecogniser) {
    SKIP_WITHOUT_REFERENCE_MODEL();
    Rig rig;
    rig.hub.serve("ggml-base.en.bin", slurp(referenceModel()));
    // Three seconds at a constant 20 out of 32,767 is about 0.06 percent of full scale, so the
    // voice check has to tolerate a small offset and not look for exact zeros.
    test::writeWav(rig.dir / "silence.wav", std::vector<std::int16_t>(16000 * 3, 20), 16000, 1);
    test::LogCapture log;
    const auto out = rig.engine.transcribeWithSpeakers(rig.dir / "silence.wav", {}, "en-AU",
                                                       SpokenLanguage::named("English"), true, TranscriptionQuality::fast);
    EXPECT_EQ(out.text, "");
    EXPECT_TRUE(out.words.empty() && out.spans.empty() && !out.speakerNote);
    // Silence is not the same as dropped speech: the recogniser did not run, so there was nothing
    // for the gate to count.
    EXPECT_EQ(out.dropped, DictationCleanup::SpeechGate::Dropped{});
    EXPECT_EQ(rig.engine.loadedModelName(), kBaseEn); // loaded first all the same
    EXPECT_TRUE(log.contains("[nembit] speech gate: no voice activity detected, skipping Whisper"));
    EXPECT_FALSE(log.contains("[nembit] transcribed"));

    // The model is loaded by now, so what sends this file to the system recogniser is the
    // unreadable audio. The count of 1 below also shows that the silent recording was not sent
    // there.
    test::writeFile(rig.dir / "broken.wav", "RIFF this is not audio");
    const auto fallback = rig.engine.transcribeWithSpeakers(rig.dir / "broken.wav", {}, "en-AU",
                                                            SpokenLanguage::named("English"), false,
                                                            TranscriptionQuality::fast);
    EXPECT_EQ(fallback.text, "Hello world please call me tomorrow morning");
    EXPECT_EQ(rig.systemSpeech->calls.size(), 1u);
}

// Mended: a transcription that arrives while another download or load runs waits for it and
// then runs on the model it asked for; it never runs on another model, nor falls back meanwhile.
TEST(OnDeviceTranscriptionTest, WhileAModelDownloadsATranscriptionWaitsForItAndNeverRunsOnTheWrongModel) {
    SKIP_WITHOUT_REFERENCE_MODEL();
    Rig rig;
    rig.hub.serve("ggml-base.en.bin", slurp(referenceModel()));
    rig.hub.serve("ggml-base.bin", slurp(referenceModel()));
    // Loaded before the other model is held, so one model is ready for use while the other is
    // still arriving.
    rig.engine.loadModel(kBaseEn);
    test::writeWav(rig.dir / "tone.wav", test::sineSamples(16000, 16000, 1, 0.3), 16000, 1);
    rig.hub.hold("ggml-base.bin");
    auto other = std::async(std::launch::async, [&] { rig.engine.ensureModelDownloaded(kBase, {}); });
    while (rig.hub.requests("ggml-base.bin") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));

    test::LogCapture log;
    // French at fast quality needs the very model that is being held, so this call cannot finish
    // before the release.
    auto french = std::async(std::launch::async, [&] {
        return rig.engine.transcribeWithSpeakers(rig.dir / "tone.wav", {}, "fr-FR", SpokenLanguage::named("French"),
                                                 false, TranscriptionQuality::fast);
    });
    // English asks for the model that is loaded, which may run meanwhile.
    rig.engine.transcribeWithSpeakers(rig.dir / "tone.wav", {}, "en-AU", SpokenLanguage::named("English"), false,
                                      TranscriptionQuality::fast);
    EXPECT_TRUE(log.contains(" s with openai_whisper-base.en"));
    // The English run has already finished by this point, so the wait is for the French model and
    // not for the engine as a whole. At about ten bytes a second, the held file will not complete
    // by itself within the 300 ms.
    EXPECT_NE(french.wait_for(std::chrono::milliseconds(300)), std::future_status::ready)
        << "the French transcription did not wait for its model";
    // Release first, then join both threads; joined the other way round, they would wait on a file
    // that only trickles.
    rig.hub.release("ggml-base.bin");
    other.get();
    const auto out = french.get();
    EXPECT_TRUE(rig.systemSpeech->calls.empty());
    EXPECT_FALSE(out.qualityNote);
    EXPECT_EQ(rig.engine.loadedModelName(), kBase);
    const auto lines = log.lines();
    // The name has to end the line. The English model's log line also contains " s with
    // openai_whisper-base", followed by ".en", so a plain search would pass on the English run
    // alone. Comparing sizes first keeps the subtraction from wrapping round.
    const std::string frenchModel = " s with " + kBase;
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.size() >= frenchModel.size() &&
               line.compare(line.size() - frenchModel.size(), frenchModel.size(), frenchModel) == 0;
    }));
}

// A model that hears one sentence in each turn of the conversation, with word times inside the
// turn, and one blank passage; it records how it was asked.
class TurnHearingRuntime final : public SpeechModelRuntime {
public:
    // The start times must be in ascending order, as conversation() returns them, with the end of
    // the recording last.
    explicit TurnHearingRuntime(std::vector<double> starts, double end) : starts_(std::move(starts)), end_(end) {}
    std::string modelName() const override { return "turns"; }
    bool multilingual() const override { return false; }
    std::vector<int> encode(const std::string& text) const override {
        // The method is const, so the list it records in is mutable. The fixed tokens let a test
        // see that they reach the decoding options unchanged.
        prompts.push_back(text);
        return {1, 2, 3};
    }
    SpeechTranscription transcribe(const std::vector<float>&, const SpeechDecodingOptions& o, std::stop_token) override {
        options = o;
        SpeechTranscription t;
        for (size_t i = 0; i < starts_.size(); ++i) {
            // Words keep half a second away from the edges of the turn, and the segment reaches
            // 0.2 seconds further. A turn from 0 to 5 has words from 0.5 to 4.5 in a segment from
            // 0.3 to 4.7. A turn must last at least 2.4 seconds, or the last word would overlap
            // the second.
            const float a = float(starts_[i]) + 0.5f, b = float(i + 1 < starts_.size() ? starts_[i + 1] : end_) - 0.5f;
            SpeechSegment seg;
            seg.start = a - 0.2f;
            seg.end = b + 0.2f;
            // The text carries a sound note and a space before the full stop, and the words do
            // not. The cleaned transcript must read "Turn 1 ends." and so agree with the words.
            seg.text = " Turn " + std::to_string(i + 1) + " (laughs) ends .";
            seg.noSpeechProb = 0.1f;
            seg.avgLogprob = -0.3f;
            seg.compressionRatio = 1.2f;
            seg.words = {{" Turn", a, a + 0.4f, 0.9f}, {" " + std::to_string(i + 1), a + 0.5f, a + 0.9f, 0.9f},
                         {" ends.", b - 0.5f, b, 0.8f}};
            t.segments.push_back(seg);
        }
        // This passage has no words and leaves its scores at their defaults. The gate has to drop
        // it and count it under noSpeech.
        SpeechSegment blank;
        blank.start = float(end_) - 0.4f;
        blank.end = float(end_);
        blank.text = "[BLANK_AUDIO]";
        t.segments.push_back(blank);
        return t;
    }
    // Prompts pile up across runs while the options hold only the latest, so a test that reuses
    // the runtime looks at the last prompt.
    mutable std::vector<std::string> prompts;
    SpeechDecodingOptions options;

private:
    std::vector<double> starts_;
    double end_;
};

TEST(OnDeviceTranscriptionTest, KeptPassagesAreCleanedAndEachTurnBecomesASpeakersSpan) {
    test::TempDir dir;
    const auto starts = conversation(dir.path(), dir / "meeting.wav");
    const double end = double(test::readWavSamples(dir / "meeting.wav").size()) / 16000.0;
    // One runtime serves both passes of the loop, and the engine's factory hands out this same
    // object each time, so the test can read back what it was asked.
    auto runtime = std::make_shared<TurnHearingRuntime>(starts, end);
    for (const bool diariserWorks : {true, false}) {
        HubStandIn hub;
        // In the second pass, building the diariser throws. The text of that error is expected as
        // the speaker note, with the transcript itself untouched.
        DiarisationEngine diarisation = diariserWorks ? DiarisationEngine()
                                                      : DiarisationEngine([]() -> std::shared_ptr<SpeakerDiariser> {
                                                            throw DiarisationError();
                                                        });
        test::TempDir docs;
        OnDeviceSpeechEngine engine({docs / "Documents", hub.baseUrl(), [&](const fs::path&) { return runtime; },
                                     std::make_shared<RecordingSystemSpeech>(), &diarisation});
        // Filler above the 4096-byte minimum, given a sidecar with its true hash, passes both the
        // completeness and the checksum tests. No download is needed, which matters because this
        // hub serves nothing.
        const std::string bytes(8192, 'm');
        const fs::path folder = *engine.modelFolderURL(kBaseEn);
        test::writeFile(folder / "ggml-base.en.bin", bytes);
        test::writeFile(*engine.downloadMetadataFolderURL(kBaseEn) / "ggml-base.en.bin.metadata",
                        "main\n" + WhisperModelDownloader::sha256Hex(folder / "ggml-base.en.bin") + "\n");
        test::LogCapture log;
        const auto out = engine.transcribeWithSpeakers(dir / "meeting.wav", {"Acme", "Zed Lee"}, "en-AU",
                                                       SpokenLanguage::named("English"), true, TranscriptionQuality::fast);
        // The vocabulary is joined with commas and given a leading space before it is encoded.
        EXPECT_EQ(runtime->prompts.back(), " Acme, Zed Lee");
        EXPECT_EQ(runtime->options.promptTokens, (std::vector<int>{1, 2, 3}));
        EXPECT_EQ(runtime->options.language, "en");
        EXPECT_FALSE(runtime->options.detectLanguage);
        EXPECT_TRUE(runtime->options.wordTimestamps);
        EXPECT_FALSE(runtime->options.suppressBlank);
        EXPECT_EQ(runtime->options.firstTokenLogProbThreshold, -1.5f);
        EXPECT_EQ(out.text, "Turn 1 ends. Turn 2 ends. Turn 3 ends.");
        // Three turns of three words each. The blank passage adds none, and it is the one dropped
        // out of four segments.
        EXPECT_EQ(out.words.size(), 9u);
        EXPECT_EQ(out.dropped.passages, 1);
        EXPECT_TRUE(log.contains("[nembit] speech gate: kept 3, dropped 1 (1 noSpeech)"));
        if (!diariserWorks) {
            EXPECT_TRUE(out.spans.empty());
            EXPECT_EQ(out.speakerNote, "The models for who said what could not be loaded.");
            EXPECT_TRUE(log.contains("[OnDeviceSpeechEngine] diarisation failed: The models for who said what could "
                                     "not be loaded."));
            continue;
        }
        EXPECT_FALSE(out.speakerNote);
        EXPECT_TRUE(log.contains("[nembit] worked out who said what in "));
        ASSERT_EQ(out.spans.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            // Speakers are numbered in the order they are first heard, and each turn has a
            // different voice, so speaker and turn numbers agree.
            EXPECT_EQ(out.spans[i].label(), "Speaker " + std::to_string(i + 1));
            EXPECT_EQ(out.spans[i].text, "Turn " + std::to_string(i + 1) + " ends.");
            // The first word starts 0.5 seconds into the turn and the segment only 0.3, so the
            // tolerance easily tells them apart. It is there for the conversion between float and
            // double.
            EXPECT_NEAR(out.spans[i].start, starts[i] + 0.5, 1e-4); // from its first word, not the segment
        }
    }
}

// Mended: a quit used to leave a long recording being recognised, or worked out for speakers, to its end; and
// a recogniser ended by the quit must not hand the recording to the system's recogniser.
TEST(OnDeviceTranscriptionTest, AQuitEndsTheRecognitionAndTheSpeakersOfALongMeetingAndStartsNoFallback) {
    test::TempDir dir;
    const auto starts = conversation(dir.path(), dir / "turns.wav");
    const auto turns = test::readWavSamples(dir / "turns.wav");
    // The three turns over and over.
    auto meeting = [&](int minutes) {
        std::vector<std::int16_t> samples;
        // Whole rounds are added until the length is reached, so five minutes means at least
        // 4,800,000 samples and overshoots by less than one round. The loop ends only if the turns
        // hold some samples.
        while (samples.size() < std::size_t(16000) * 60 * std::size_t(minutes))
            samples.insert(samples.end(), turns.begin(), turns.end());
        const fs::path file = dir / ("meeting-" + std::to_string(minutes) + ".wav");
        test::writeWav(file, samples, 16000, 1);
        return file;
    };
    const std::string whisperModel = test::busyWhisperModel();

    struct Case {
        const char* step;
        bool ourWhisper; // else a model that hears the turns at once, leaving the speakers as the long step
        int minutes;
        const char* reached; // what the engine logs as the step begins
        std::chrono::milliseconds warmUp; // into the step: for the model, past the log-mel of the whole meeting
    };
    // Recognition is slow enough for five minutes of audio to outlast the quit. In the other case
    // the words come at once, so thirty minutes are used to keep the speaker step busy, and the
    // quit follows soon after the gate's log line.
    for (const Case& c : {Case{"recognition", true, 5, "[nembit] transcribing ", 3s},
                          Case{"speakers", false, 30, "[nembit] speech gate: ", 300ms}}) {
        SCOPED_TRACE(c.step);
        const fs::path recording = meeting(c.minutes);
        HubStandIn hub;
        DiarisationEngine diarisation;
        test::TempDir docs;
        auto systemSpeech = std::make_shared<RecordingSystemSpeech>();
        // Its word times cover only the first round of turns, although the recording repeats them
        // for half an hour; the speaker step still has the whole recording to work through.
        auto hearsTurns = std::make_shared<TurnHearingRuntime>(starts, double(turns.size()) / 16000.0);
        OnDeviceSpeechEngine engine({docs / "Documents", hub.baseUrl(),
                                     [&](const fs::path& file) -> std::shared_ptr<SpeechModelRuntime> {
                                         // The return type is spelled out because the two branches
                                         // give pointers to different classes, from which a lambda
                                         // could not deduce one type.
                                         if (c.ourWhisper) return std::make_shared<WhisperRuntime>(file, 2);
                                         return hearsTurns;
                                     },
                                     systemSpeech, &diarisation});
        const fs::path model = *engine.modelFolderURL(kBaseEn) / "ggml-base.en.bin";
        // The recognition case needs bytes that WhisperRuntime can load. The other runtime does
        // not read the file, so filler is enough, but both need a matching sidecar to pass the
        // check.
        test::writeFile(model, c.ourWhisper ? whisperModel : std::string(8192, 'm'));
        test::writeFile(*engine.downloadMetadataFolderURL(kBaseEn) / "ggml-base.en.bin.metadata",
                        "main\n" + WhisperModelDownloader::sha256Hex(model) + "\n");

        test::ManualMain main;
        test::LogCapture log;
        const auto outcome = test::quitDuringWork(
            [&] {
                engine.transcribeWithSpeakers(recording, {}, "en-US", SpokenLanguage::named("English"), true,
                                              TranscriptionQuality::fast);
            },
            c.warmUp, [&] { return log.contains(c.reached); });
        // If the work had ended before the quit, the checks below would pass without showing
        // anything, so the test stops here.
        ASSERT_TRUE(outcome.quitWhileWorking) << "the meeting was transcribed before the quit";
        EXPECT_TRUE(outcome.stopped) << outcome.failure;
        EXPECT_LT(outcome.afterQuit, 5s);
        EXPECT_TRUE(systemSpeech->calls.empty()) << "the system's recogniser was started after the quit";
    }
}

} // namespace
} // namespace nembit
