/*
 * Checks how dictation audio travels from the engine to the speech request in use, and how a
 * failed start is reported. A fake engine lets the test feed samples by hand. Start, use and stop
 * each answer through a callback, so every step drains the main executor until its answer has come
 * before going on.
 */
#include "capture/DictationAudio.h"
#include "support/DictationFakes.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

TEST(DictationAudioTest, BuffersGoToTheCurrentRequestUntilStopped) {
    test::ManualMain main;
    auto engine = std::make_shared<test::FakeDictationEngine>();
    DictationAudio audio(engine);
    auto first = std::make_shared<SpeechRecognitionRequest>();
    auto second = std::make_shared<SpeechRecognitionRequest>();

    // Two layers: the outer optional says whether the callback has run, the inner one holds the
    // error, empty on success.
    std::optional<std::optional<std::string>> started;
    audio.start(first, [&](std::optional<std::string> error) { started = error; });
    ASSERT_TRUE(main.executor().drainUntil([&] { return started.has_value(); }));
    EXPECT_EQ(*started, std::nullopt);
    EXPECT_TRUE(engine->running);

    const std::int16_t a[] = {1, 2, 3}, b[] = {4, 5};
    engine->feed(a);
    bool switched = false;
    audio.use(second, [&] { switched = true; });
    ASSERT_TRUE(main.executor().drainUntil([&] { return switched; }));
    engine->feed(b);
    EXPECT_EQ(engine->starts, 1) << "switching requests leaves the engine running";

    bool stopped = false;
    audio.stop([&] { stopped = true; });
    ASSERT_TRUE(main.executor().drainUntil([&] { return stopped; }));
    EXPECT_FALSE(engine->running);
    EXPECT_FALSE(engine->hasTap());

    std::vector<std::int16_t> got;
    // The end is marked before reading, so the request can hand over the few samples it has. Those
    // fed before the switch must be here and later ones only in the second request.
    first->endAudio();
    ASSERT_TRUE(first->nextBlock(got, {}));
    EXPECT_EQ(got, (std::vector<std::int16_t>{1, 2, 3}));
    second->endAudio();
    ASSERT_TRUE(second->nextBlock(got, {}));
    EXPECT_EQ(got, (std::vector<std::int16_t>{4, 5}));
}

TEST(DictationAudioTest, StartFailuresComeBackAsSentences) {
    struct Case {
        // The engine's sample rate: zero or less counts as having no input, whereas a working rate
        // lets the start go on to the engine's own failure.
        double rate;
        const char* startFailure;
        const char* expected;
    };
    const Case cases[] = {
        {0, "", "No microphone input is available right now."},
        {-1, "", "No microphone input is available right now."},
        {16000, "The microphone could not be opened: busy", "The microphone could not be opened: busy"},
    };
    for (const auto& c : cases) {
        test::ManualMain main;
        auto engine = std::make_shared<test::FakeDictationEngine>();
        engine->rate = c.rate;
        engine->startFailure = c.startFailure;
        DictationAudio audio(engine);
        // A fresh engine and callback result for each case, so no answer or tap can be left from
        // the one before.
        std::optional<std::optional<std::string>> started;
        audio.start(std::make_shared<SpeechRecognitionRequest>(), [&](std::optional<std::string> e) { started = e; });
        ASSERT_TRUE(main.executor().drainUntil([&] { return started.has_value(); }));
        EXPECT_EQ(*started, std::optional<std::string>(c.expected));
        EXPECT_FALSE(engine->hasTap()) << "a failed start leaves no tap behind";
    }
}

} // namespace
} // namespace nembit
