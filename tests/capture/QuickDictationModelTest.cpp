/*
 * Drives QuickDictationModel from outside: text is typed or spoken into it, and the tests read
 * back its text, tone and notices. The model gets its surroundings as a Dependencies struct of
 * functions, which the fixture fills with fakes that record what they were asked. Answers from
 * permissions, recogniser and Teams are queued, so a test makes something happen, drains the main
 * executor by hand and only then looks at the outcome. Two tests put a real RecordingStore behind
 * the save step, and one feeds rendered speech to the PocketSphinx recogniser. A final test pins
 * the wording of the refused-permission messages.
 */
#include "capture/QuickDictationModel.h"

#include "support/DictationFakes.h"
#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/UserDefaults.h"
#include "capture/DictationText.h"
#include "capture/DictationAudio.h"
#include "capture/SystemAudioCaptureProvider.h"
#include "library/RecordingStore.h"
#include "platform/speech/PocketSphinxRecognizer.h"
#include "support/SpeechFixture.h"
#include "support/TempDir.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <set>

namespace nembit {
namespace {

using test::FakeRecognizer;

// The functions handed to the model capture this fixture and read its fields when they run, so a
// test can change an answer such as webhook or saveSucceeds while a model is alive. For the same
// reason a model must not outlive the fixture; the tests keep theirs as locals.
class QuickDictationModelTest : public ::testing::Test {
public:
    // The dependencies with the notes saved into `store`, as the app saves them, and said saved as it says so.
    QuickDictationModel::Dependencies savingInto(RecordingStore& store) {
        // Starts from the fakes and swaps the save functions, so savedMemos stays empty for these
        // models. The store is captured by reference and has to be declared before the model that
        // uses it.
        auto d = dependencies();
        // True means the store's add accepted the note, which is not yet proof that it reached the
        // disk. That second question is answered by notSavedYet and whenWritten below.
        d.saveMemo = [this, &store](const std::string& text) {
            return DictationText::saveMemo(
                       text, "Computer dictation", [&](const AudioRecordingSession& note) { return store.add(note); },
                       store.paths().dictations(), clock.now())
                .has_value();
        };
        // Empty means there is no outstanding save failure; otherwise the cause lets the notice
        // give a reason.
        d.notSavedYet = [&store]() -> std::optional<SaveFailure::Cause> {
            if (!store.saveRetry().failure()) return std::nullopt;
            return store.saveRetry().failure()->cause;
        };
        d.whenWritten = [&store](std::function<void()> step) { store.whenWritten(std::move(step)); };
        return d;
    }
    QuickDictationModel::Dependencies dependencies() {
        QuickDictationModel::Dependencies d;
        d.audio = audio;
        // The locale is noted before the lookup, so askedLocales also shows the ones that were
        // turned down. Returning null stands for a language without a recogniser. The available
        // and onDevice flags are copied here, so changing them later does not touch a recogniser
        // already made.
        d.makeRecognizer = [this](const std::string& locale) -> std::unique_ptr<SpeechRecognizer> {
            askedLocales.push_back(locale);
            if (!recognizerLocales.count(locale)) return nullptr;
            auto r = std::make_unique<FakeRecognizer>();
            r->available = available;
            r->onDevice = onDevice;
            recognizer = r.get();
            return r;
        };
        d.localeCode = [this] { return locale; };
        // The answer is posted rather than given inside the call, so the model really passes
        // through its starting state. microphoneGranted is read when the posted step runs, not
        // when access was asked for.
        d.requestMicrophoneAccess = [this](std::function<void(bool)> done) {
            Executor::main().post([this, done] { done(microphoneGranted); });
        };
        d.ensureSpeechAuthorisation = [this](std::function<void(int)> done) {
            Executor::main().post([this, done] { done(speechStatus); });
        };
        d.saveMemo = [this](const std::string& text) {
            savedMemos.push_back(text);
            return saveSucceeds;
        };
        d.copyToClipboard = [this](const std::string& text) { clipboard = text; };
        d.teamsWebhookUrl = [this] { return webhook; };
        d.sendToTeams = [this](const std::string& url, const std::string& title, const std::string& text,
                               QuickDictationModel::Done done) {
            sent.push_back({url, title, text});
            // The outcome is copied at the moment of sending, so teamsFailure must be set before
            // sendToTeams() is called. An empty value reports success.
            Executor::main().post([done, failure = teamsFailure] { done(failure); });
        };
        d.clock = &clock;
        return d;
    }

    // The wait ends when starting is over, whether it worked or not, so a test checks
    // isDictating() itself. That is what lets the failure cases share this helper.
    void start(QuickDictationModel& model) {
        model.toggleDictation();
        ASSERT_TRUE(main.executor().drainUntil([&] { return !model.isStarting(); }));
    }
    // Results come from the recogniser's thread and are applied on the main one.
    void say(const std::string& text, bool isFinal = false) {
        // The words go to the newest task. After a final result that is still the finished one
        // until the model has opened the next, which is why tests call settle() in between.
        ASSERT_TRUE(recognizer && !recognizer->tasks.empty());
        recognizer->tasks.back()->say(text, isFinal);
        main.drain();
    }
    // Waits until the recogniser has been given this many tasks in total, finished ones included:
    // after the first final result the count to wait for is 2.
    void settle(QuickDictationModel& model, std::size_t tasks) {
        ASSERT_TRUE(main.executor().drainUntil([&] { return recognizer->tasks.size() == tasks; }));
        (void)model;
    }

    // Declared first, so it is built before the other members and destroyed after them; the fakes
    // post their answers to the main executor that it lets a test drain.
    test::ManualMain main;
    FakeClock clock;
    // Shared with the DictationAudio below, so tests can feed, break and inspect the same engine
    // the model is listening to. It must stay above audio, whose initialiser uses it.
    std::shared_ptr<test::FakeDictationEngine> engine = std::make_shared<test::FakeDictationEngine>();
    std::shared_ptr<DictationAudio> audio = std::make_shared<DictationAudio>(engine);
    // Not owned: it points into the unique_ptr handed to the model, is replaced each time a
    // recogniser is made, and is valid only while that one lives.
    FakeRecognizer* recognizer = nullptr;
    std::set<std::string> recognizerLocales{"en-US", "en-GB"};
    std::vector<std::string> askedLocales;
    std::string locale = "en-GB";
    bool available = true, onDevice = true, microphoneGranted = true, saveSucceeds = true;
    // With 3 a start goes through; with 2 it ends in the speech access notice, as the failure
    // table below shows.
    int speechStatus = 3;
    std::vector<std::string> savedMemos;
    std::string clipboard, webhook;
    std::optional<std::string> teamsFailure;
    struct Sent {
        std::string url, title, text;
    };
    std::vector<Sent> sent;
};

// A final result moves its words into committed() and a new recognition task takes over, while the
// engine keeps running: two tasks, but starts stays at 1. The shown text is the committed words, a
// space and the current partial, here "Hello world" and "Please call".
TEST_F(QuickDictationModelTest, DictatesAcrossFinalResultsWithoutRestartingTheInput) {
    QuickDictationModel model(dependencies());
    EXPECT_TRUE(model.showsPlaceholder());
    start(model);
    ASSERT_TRUE(model.isDictating());
    EXPECT_EQ(askedLocales, std::vector<std::string>{"en-GB"});
    EXPECT_TRUE(engine->running);

    say("Hello");
    EXPECT_EQ(model.text(), "Hello");
    say("Hello world", true);
    EXPECT_EQ(model.committed(), "Hello world");
    // Without this wait, "Please call" could be said to the task that has already given its final
    // result.
    settle(model, 2);
    say("Please call");
    EXPECT_EQ(model.text(), "Hello world Please call");
    EXPECT_EQ(engine->starts, 1);
    EXPECT_FALSE(model.showsPlaceholder());

    model.toggleDictation();
    EXPECT_FALSE(model.isDictating());
    EXPECT_TRUE(recognizer->tasks.back()->cancelled);
    EXPECT_TRUE(recognizer->tasks.back()->request->audioEnded());
    EXPECT_EQ(model.text(), "Hello world Please call") << "stopping keeps the text";
    // The model reports the stop at once, but the engine is stopped elsewhere and has to be waited
    // for.
    ASSERT_TRUE(main.executor().drainUntil([&] { return !engine->running.load(); }));
}

// Closing in this gap has to undo an input that is already running although the model is not yet
// dictating. Both the running flag and the tap must go, as either one would mean the microphone is
// still held.
TEST_F(QuickDictationModelTest, ClosingTheWindowWhileTheInputStartsLetsTheMicrophoneGo) {
    QuickDictationModel model(dependencies());
    model.toggleDictation();
    // The input is running on its own queue; the main thread has not heard yet.
    ASSERT_TRUE(main.executor().drainUntil([&] { return engine->running.load(); }));
    model.windowClosed();
    EXPECT_FALSE(model.isStarting());
    ASSERT_TRUE(main.executor().drainUntil([&] { return !engine->running.load() && !engine->hasTap(); }));
    // Runs whatever the start had still queued for the main thread; a late "started" must not turn
    // dictation on after the window is gone.
    main.drain();
    EXPECT_FALSE(model.isDictating());
    EXPECT_FALSE(engine->running.load());
}

// Each row breaks one condition of a start and names the notice it must give. The model is new for
// every row, and text typed beforehand has to come through the failure.
TEST_F(QuickDictationModelTest, FailedStartsShowWhyAndKeepTheText) {
    struct Case {
        const char* name;
        std::function<void(QuickDictationModelTest&)> arrange;
        std::string notice;
    };
    const Case cases[] = {
        {"microphone refused", [](auto& t) { t.microphoneGranted = false; }, QuickDictationModel::microphoneNeededMessage()},
        {"speech refused", [](auto& t) { t.speechStatus = 2; }, QuickDictationModel::speechNeededMessage()},
        {"no language", [](auto& t) { t.recognizerLocales.clear(); }, QuickDictationModel::kNotAvailable},
        {"not available", [](auto& t) { t.available = false; }, QuickDictationModel::kNotAvailable},
        {"not on this computer", [](auto& t) { t.onDevice = false; },
         std::string(DictationText::onDeviceLanguageMessage)},
        {"no input", [](auto& t) { t.engine->rate = 0; },
         "Could not start dictation: No microphone input is available right now."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QuickDictationModelTest& self = *this;
        // The rows change the shared fixture, so everything they may touch is put back first;
        // otherwise the second row would still have its microphone refused and show the wrong
        // notice.
        microphoneGranted = true, speechStatus = 3, available = true, onDevice = true, engine->rate = 16000;
        // The locale stays "en-GB", which is not in this set, so rows that get as far as a
        // recogniser reach it through the "en-US" fallback.
        recognizerLocales = {"en-US"};
        c.arrange(self);
        QuickDictationModel model(dependencies());
        model.editText("kept");
        start(model);
        EXPECT_FALSE(model.isDictating());
        ASSERT_TRUE(model.notice());
        EXPECT_EQ(model.notice()->message, c.notice);
        EXPECT_TRUE(model.notice()->isFailure());
        EXPECT_EQ(model.text(), "kept");
    }
}

TEST_F(QuickDictationModelTest, FallsBackToUsEnglishAndIgnoresPressesWhileStarting) {
    recognizerLocales = {"en-US"};
    locale = "en-NZ";
    QuickDictationModel model(dependencies());
    model.toggleDictation();
    // A second press before the start has finished neither cancels it nor begins another: the
    // model is still starting, and the engine is started once.
    model.toggleDictation();
    EXPECT_TRUE(model.isStarting());
    ASSERT_TRUE(main.executor().drainUntil([&] { return !model.isStarting(); }));
    EXPECT_TRUE(model.isDictating());
    EXPECT_EQ(askedLocales, (std::vector<std::string>{"en-NZ", "en-US"}));
    EXPECT_EQ(engine->starts, 1);
}

// Each result repeats the phrase from its beginning, so the model has to work out what is new.
// With "Hello world" edited to "Hello, World!", the later "Hello world please" adds just " please"
// and leaves the typed punctuation alone.
TEST_F(QuickDictationModelTest, TypedEditsSurviveLaterRecognisedWords) {
    QuickDictationModel model(dependencies());
    start(model);
    say("Hello world");
    model.editText("Hello, World!");
    say("Hello world please");
    EXPECT_EQ(model.text(), "Hello, World! please");
    say("Hello world please call me", true);
    EXPECT_EQ(model.committed(), "Hello, World! please call me");
    settle(model, 2);
    // This edit falls between two phrases, so it changes words already committed; the next task's
    // "Tomorrow" is simply added at the end.
    model.editText("Dear Sam. Hello, World! please call me");
    say("Tomorrow");
    EXPECT_EQ(model.text(), "Dear Sam. Hello, World! please call me Tomorrow");
}

// Editing a rewritten text makes the edited version the new original. The tone drops back to
// original, and later choices work from the three bullets, so going back to original returns those
// and not the two sentences first typed.
TEST_F(QuickDictationModelTest, EditsSurviveToneChangesAndANewStart) {
    QuickDictationModel model(dependencies());
    model.editText("First point. Second point.");
    model.chooseTone(DictationTone::bullets);
    EXPECT_EQ(model.text(), "\xE2\x80\xA2 First point\n\xE2\x80\xA2 Second point");
    model.editText("\xE2\x80\xA2 First point\n\xE2\x80\xA2 Second point\n\xE2\x80\xA2 Third point");
    EXPECT_EQ(model.tone(), DictationTone::original) << "an edited rewrite is the user's own text";
    model.chooseTone(DictationTone::emailDraft);
    EXPECT_NE(model.text().find("Third point"), std::string::npos);
    model.chooseTone(DictationTone::original);
    EXPECT_EQ(model.text(), "\xE2\x80\xA2 First point\n\xE2\x80\xA2 Second point\n\xE2\x80\xA2 Third point");

    model.editText("My own words");
    // A start takes the typed text as already committed, so the first spoken words follow it
    // instead of replacing it.
    start(model);
    EXPECT_EQ(model.committed(), "My own words");
    say("and more");
    EXPECT_EQ(model.text(), "My own words and more");
}

// Tones do not stack: bullets chosen after executive are made from the typed sentences, so "Ship
// it. Then rest." gives two lines without their full stops, and original brings the typed text
// back unchanged. On blank text the choice is remembered but nothing is rewritten.
TEST_F(QuickDictationModelTest, ToneChoicesWorkFromTheOriginalText) {
    QuickDictationModel model(dependencies());
    model.editText("   ");
    model.chooseTone(DictationTone::executive);
    EXPECT_EQ(model.tone(), DictationTone::executive);
    EXPECT_EQ(model.text(), "   ") << "blank text stays as it is";
    model.editText("Ship it. Then rest.");
    model.chooseTone(DictationTone::executive);
    model.chooseTone(DictationTone::bullets);
    EXPECT_EQ(model.text(), "\xE2\x80\xA2 Ship it\n\xE2\x80\xA2 Then rest");
    model.chooseTone(DictationTone::original);
    EXPECT_EQ(model.text(), "Ship it. Then rest.");
}

TEST_F(QuickDictationModelTest, ResultsFromAnEndedDictationAreIgnored) {
    QuickDictationModel model(dependencies());
    start(model);
    say("Hello");
    // Kept from before the save so the test can speak through the old task afterwards. Both a late
    // result and a late error are sent: the first must not refill the emptied text, the second
    // must not replace the saved notice.
    auto task = recognizer->tasks.back();
    model.saveNote();
    EXPECT_EQ(savedMemos, std::vector<std::string>{"Hello"});
    task->say("Hello there");
    task->failWith("cancelled");
    main.drain();
    EXPECT_EQ(model.text(), "");
    ASSERT_TRUE(model.notice());
    EXPECT_EQ(model.notice()->message, QuickDictationModel::kSaved);
}

// Unlike a failed start, an error in the middle of a dictation ends it without a notice, and the
// words heard so far stay.
TEST_F(QuickDictationModelTest, RecognitionErrorStopsQuietly) {
    QuickDictationModel model(dependencies());
    start(model);
    say("Hello");
    recognizer->tasks.back()->failWith("The recogniser gave up.");
    main.drain();
    EXPECT_FALSE(model.isDictating());
    EXPECT_FALSE(model.notice());
    EXPECT_EQ(model.text(), "Hello");
}

// Blank text can be copied but not saved. A refused save leaves the rewritten text in place for
// another try; a successful one clears text and raw words and sets the tone back to original.
TEST_F(QuickDictationModelTest, SavingEmptiesOnlyOnSuccess) {
    QuickDictationModel model(dependencies());
    model.editText("  ");
    EXPECT_TRUE(model.canCopy());
    EXPECT_FALSE(model.canSave());
    model.editText("Remember the milk");
    model.chooseTone(DictationTone::bullets);
    saveSucceeds = false;
    model.saveNote();
    EXPECT_EQ(model.notice()->message, QuickDictationModel::kNotSaved);
    EXPECT_EQ(model.text(), "\xE2\x80\xA2 Remember the milk");
    saveSucceeds = true;
    model.saveNote();
    EXPECT_EQ(model.notice(), (QuickDictationModel::Notice{QuickDictationModel::kSaved, Toast::Kind::success}));
    EXPECT_EQ(model.text(), "");
    EXPECT_EQ(model.raw(), "");
    EXPECT_EQ(model.tone(), DictationTone::original);
}

// A note the library holds only in memory, as its index could not be written, is not called saved: the
// notice says so, and why. The text leaves the window all the same, as the note is in the library and is
// written with it once the disk takes it.
TEST_F(QuickDictationModelTest, ANoteTheLibraryCouldNotWriteIsNotCalledSaved) {
    test::TempDir dir;
    UserDefaults defaults{std::filesystem::path()};
    RecordingStore store(AppPaths::underRoot(dir.path()), clock, defaults);
    // Creates a directory, with something in it, at the very path of the library's index, so
    // writing the index file there fails while adding the note in memory still works.
    std::filesystem::create_directories(store.fileURL() / "blocker");
    auto d = savingInto(store);
    QuickDictationModel model(std::move(d));
    model.editText("Remember the milk");
    model.saveNote();
    ASSERT_TRUE(model.notice());
    ASSERT_TRUE(store.saveProblem());
    EXPECT_EQ(model.notice(), (QuickDictationModel::Notice{"Not saved yet: your library could not be written. The note "
                                                           "is kept, and nembit keeps trying to save it.",
                                                           Toast::Kind::failure}));
    EXPECT_EQ(model.text(), "") << "in the library, so not saved twice";
    EXPECT_EQ(store.recordings().size(), 1u);
}

// With a library that writes on a writer of its own, the note is called
// saved only once that write got through, and not saved when it failed.
TEST_F(QuickDictationModelTest, ANoteIsCalledSavedOnlyOnceTheWriteThatHoldsItEnds) {
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the write fails" : "the write gets through");
        test::TempDir dir;
        UserDefaults defaults{std::filesystem::path()};
        // Loading and writing each get an executor that runs only when drained, which lets the
        // test look at the model between the save and the end of the write.
        ManualExecutor loads, writes;
        RecordingStore store(AppPaths::underRoot(dir.path()), clock, defaults, loads, main.executor(), nullptr, &writes);
        // The load is finished, and its result applied on the main executor, before the blocker is
        // put in place, so it is the write that runs into it.
        loads.drain();
        main.drain();
        if (fails) std::filesystem::create_directories(store.fileURL() / "blocker");
        auto d = savingInto(store);
        QuickDictationModel model(std::move(d));
        model.editText("Remember the milk");
        model.saveNote();
        // The text leaves the window as soon as the library has taken the note, but the notice
        // waits for the write; at this point the outcome is still open.
        EXPECT_FALSE(model.notice()) << "nothing said before the write ended";
        EXPECT_EQ(model.text(), "");
        // Order matters: the write runs first, then the main executor delivers its outcome to the
        // model.
        writes.drain();
        main.drain();
        ASSERT_TRUE(model.notice());
        EXPECT_EQ(model.notice()->kind, fails ? Toast::Kind::failure : Toast::Kind::success);
        // Compares two truths, so it covers both rounds: the saved message must appear when the
        // write got through and must not appear when it failed.
        EXPECT_EQ(model.notice()->message == QuickDictationModel::kSaved, !fails) << model.notice()->message;
    }
}

// The same engine event is sent twice. Before a start it must pass without a notice; during a
// dictation it ends it, says why and keeps the words.
TEST_F(QuickDictationModelTest, MicrophoneTakenStopsOnlyARunningDictation) {
    QuickDictationModel model(dependencies());
    engine->configurationChanged();
    main.drain();
    EXPECT_FALSE(model.notice());
    start(model);
    say("Hello");
    engine->configurationChanged();
    main.drain();
    EXPECT_FALSE(model.isDictating());
    ASSERT_TRUE(model.notice());
    EXPECT_EQ(model.notice()->message, DictationText::microphoneTakenMessage);
    EXPECT_EQ(model.text(), "Hello");
}

TEST_F(QuickDictationModelTest, CopiesAndSendsToTeams) {
    QuickDictationModel model(dependencies());
    model.editText("Status: green");
    EXPECT_FALSE(model.canSendToTeams());
    EXPECT_EQ(model.sendToTeamsHelp(), "Connect Teams in Settings \u203A Connections first");
    model.copy();
    EXPECT_EQ(clipboard, "Status: green");
    EXPECT_EQ(model.notice(), (QuickDictationModel::Notice{QuickDictationModel::kCopied, Toast::Kind::success}));

    // The model asks for the address anew, so a webhook set after it was built enables sending
    // without a new model.
    webhook = "https://example.webhook.office.com/x";
    EXPECT_TRUE(model.canSendToTeams());
    EXPECT_EQ(model.sendToTeamsHelp(), "Send this to your Teams channel");
    model.sendToTeams();
    main.drain();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].url, webhook);
    EXPECT_EQ(sent[0].text, "Status: green");
    // Finding the text at position 0 makes this a check of the beginning only; the rest of the
    // title is left open.
    EXPECT_EQ(sent[0].title.rfind("Dictation, ", 0), 0u);
    EXPECT_EQ(model.teamsStatus(), (QuickDictationModel::Notice{QuickDictationModel::kSentToTeams, Toast::Kind::success}));

    teamsFailure = "Teams refused the card.";
    model.sendToTeams();
    EXPECT_FALSE(model.teamsStatus()) << "a new send clears the last outcome";
    main.drain();
    EXPECT_EQ(model.teamsStatus(), (QuickDictationModel::Notice{"Teams refused the card.", Toast::Kind::failure}));
}

// The one test here where real recognition turns sound into words. Permission, save and clipboard
// functions are left unset, and the start has to get through without them.
TEST(QuickDictationSpeechTest, SpokenFixtureBecomesTheRightWords) {
    test::ManualMain main;
    test::TempDir dir;
    const auto speech = test::readWavSamples(test::renderSpeech(dir.path(), test::kSpokenSentence));
    auto engine = std::make_shared<test::FakeDictationEngine>();
    QuickDictationModel::Dependencies d;
    d.audio = std::make_shared<DictationAudio>(engine);
    d.makeRecognizer = [](const std::string& locale) -> std::unique_ptr<SpeechRecognizer> {
        return PocketSphinxRecognizer::make(locale);
    };
    d.localeCode = [] { return std::string("en-AU"); };
    QuickDictationModel model(std::move(d));
    model.toggleDictation();
    ASSERT_TRUE(main.executor().drainUntil([&] { return model.isDictating(); }));

    // Silence goes before and after the speech. The two seconds at the end give the recogniser the
    // pause that closes the phrase; the wait below needs a final result, as partial words do not
    // fill committed().
    std::vector<std::int16_t> audio(8000, 0);
    audio.insert(audio.end(), speech.begin(), speech.end());
    audio.resize(audio.size() + 2 * SpeechRecognitionRequest::kSampleRate, 0);
    for (std::size_t at = 0; at < audio.size(); at += 1024) {
        // The last block is cut to what remains, since a subspan reaching past the end is not
        // allowed: 2500 samples would go in as 1024, 1024 and 452.
        engine->feed(std::span(audio).subspan(at, std::min<std::size_t>(1024, audio.size() - at)));
    }
    ASSERT_TRUE(main.executor().drainUntil([&] { return !model.committed().empty(); }, std::chrono::minutes(1)));
    EXPECT_EQ(model.text(), "Hello world please call me tomorrow morning");
    EXPECT_TRUE(model.isDictating()) << "dictation goes on after the pause";
    model.toggleDictation();
}

// Every refused-permission sentence names the same place to fix it.
TEST(PermissionSentences, NameOnePrivacyPathPerPermission) {
    using SystemError = SystemAudioCaptureProvider::ErrorCase;
    // Held as std::string, so the text from what() is copied and the table does not depend on how
    // long the error objects live.
    const std::pair<std::string, std::string> cases[] = {
        {SystemAudioCaptureProvider::makeError(SystemError::microphoneDenied).what(),
         "nembit is not allowed to use the microphone. Turn on nembit in system settings \u203A Privacy & Security "
         "\u203A Microphone."},
        {QuickDictationModel::microphoneNeededMessage(),
         "Microphone access is needed. Allow it in system settings \u203A Privacy & Security \u203A Microphone."},
        {QuickDictationModel::speechNeededMessage(), "Speech recognition access is needed. Allow it in system settings "
                                                     "\u203A Privacy & Security \u203A Speech Recognition."},
        {SystemAudioCaptureProvider::makeError(SystemError::screenRecordingDenied).what(),
         "nembit is not allowed to record system audio. Turn on nembit in system settings \u203A Privacy & Security "
         "\u203A Screen & System Audio Recording."},
    };
    for (const auto& [sentence, expected] : cases) EXPECT_EQ(sentence, expected);
}

} // namespace
} // namespace nembit
