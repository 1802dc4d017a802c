/*
 * Checks the values and plumbing that carry audio capture from a source to its listener. A source
 * yields events into an AudioCaptureEventStream from any thread, and the stream hands them to its
 * listener on the main executor, here a ManualMain that runs only when drained.
 * CaptureStatePublisher puts each state change on both the stream and a signal, and the fake
 * providers run the same path from start to end. Tests therefore drain first and then look at what
 * was received.
 */
#include "capture/AudioCaptureEventStream.h"
#include "capture/AudioCaptureState.h"
#include "capture/CaptureStatePublisher.h"
#include "capture/SystemAudioSource.h"
#include "support/FakeMicrophoneProvider.h"
#include "support/FakeSystemAudioProvider.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace nembit {
namespace {

using Kind = AudioCaptureState::Kind;

TEST(AudioCaptureStateTest, EqualityFollowsCaseAndPayloadTolerance) {
    struct Case {
        AudioCaptureState a, b;
        bool equal;
    };
    // Levels and progress compare with a tolerance: a difference of 0.0009 is equal and 0.002 is
    // not. Paths and messages must match exactly, and the kind counts even when the numbers agree,
    // so streaming(0) differs from transferring(0).
    const Case cases[] = {
        {AudioCaptureState::streaming(0.5f), AudioCaptureState::streaming(0.5009f), true},
        {AudioCaptureState::streaming(0.5f), AudioCaptureState::streaming(0.502f), false},
        {AudioCaptureState::transferring(0.5), AudioCaptureState::transferring(0.5009), true},
        {AudioCaptureState::transferring(0.5), AudioCaptureState::transferring(0.502), false},
        {AudioCaptureState::completed("/a.wav"), AudioCaptureState::completed("/a.wav"), true},
        {AudioCaptureState::completed("/a.wav"), AudioCaptureState::completed("/b.wav"), false},
        {AudioCaptureState::failed("x"), AudioCaptureState::failed("x"), true},
        {AudioCaptureState::failed("x"), AudioCaptureState::failed("y"), false},
        {AudioCaptureState::idle(), AudioCaptureState(), true},
        {AudioCaptureState::discovering(), AudioCaptureState::connecting(), false},
        {AudioCaptureState::streaming(0), AudioCaptureState::transferring(0), false},
        {AudioCaptureState::idle(), AudioCaptureState::failed(""), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << describe(c.a) << " vs " << describe(c.b);
        // Compared both ways round, since a tolerance check written without an absolute value
        // would pass in one direction only.
        EXPECT_EQ(c.b == c.a, c.equal) << describe(c.b) << " vs " << describe(c.a);
    }
}

TEST(AudioCaptureStateTest, OnlyRestingStatesAllowAStart) {
    const std::pair<AudioCaptureState, bool> cases[] = {
        {AudioCaptureState::idle(), true},          {AudioCaptureState::completed("/f"), true},
        {AudioCaptureState::failed("r"), true},     {AudioCaptureState::streaming(0), false},
        {AudioCaptureState::transferring(0), false}, {AudioCaptureState::discovering(), false},
        {AudioCaptureState::connecting(), false},
    };
    for (const auto& [state, allowed] : cases) EXPECT_EQ(state.allowsStart(), allowed) << describe(state);
}

TEST(SystemAudioSourceTest, WholeSystemEntryAndApplicationEntries) {
    auto all = SystemAudioSource::allSystemAudio();
    EXPECT_EQ(all.id, "system.all");
    EXPECT_EQ(all.name, "All system audio");
    EXPECT_FALSE(all.bundleIdentifier);
    EXPECT_TRUE(all.isSystemWide);
    EXPECT_FALSE(all.isMeetingApp);

    auto app = SystemAudioSource::application("us.zoom.xos", "Meetings");
    EXPECT_EQ(app.id, "app.us.zoom.xos");
    EXPECT_TRUE(app.isMeetingApp);
    EXPECT_FALSE(app.isSystemWide);
    auto renamed = app;
    // The id stays the same, so this shows that equality looks at the name as well.
    renamed.name = "Other";
    EXPECT_NE(app, renamed);
    EXPECT_NE(std::hash<SystemAudioSource>{}(app), std::hash<SystemAudioSource>{}(all));
}

// What a listener saw. The outer optional of end is empty until the end handler runs; the inner
// one is empty when the stream finished without an error. This tells a clean finish from a cancel,
// which never calls the end handler.
struct Received {
    std::vector<AudioCaptureEvent> events;
    std::optional<std::optional<std::string>> end;
};

// Both handlers keep a reference to received, so it has to outlive the last drain that may deliver
// to it.
void listenInto(AudioCaptureEventStream& stream, Received& received) {
    stream.listen(
        Executor::main(), [&](const AudioCaptureEvent& e) { received.events.push_back(e); },
        [&](const std::optional<std::string>& error) { received.end = error; });
}

TEST(AudioCaptureEventStreamTest, KeepsEventsYieldedBeforeListeningAndDeliversThemInOrderOnTheExecutor) {
    test::ManualMain main;
    auto stream = AudioCaptureEventStream::make();
    const float samples[] = {0.25f, -0.5f};
    stream->yield(AudioCaptureEvent::audioLevel(0.5f));
    stream->yieldBuffer(samples, 16000);
    Received received;
    // Two events were yielded before this call and one comes after it; all three have to arrive in
    // the order they were yielded.
    listenInto(*stream, received);
    stream->yield(AudioCaptureEvent::stateChanged(AudioCaptureState::completed("/f.wav")));
    stream->finish();
    EXPECT_TRUE(received.events.empty()) << "nothing is delivered outside the executor";
    main.drain();

    ASSERT_EQ(received.events.size(), 3u);
    EXPECT_FLOAT_EQ(received.events[0].level(), 0.5f);
    EXPECT_EQ(received.events[1].buffer().samples, std::vector<float>(std::begin(samples), std::end(samples)));
    EXPECT_EQ(received.events[2].state(), AudioCaptureState::completed("/f.wav"));
    ASSERT_TRUE(received.end);
    // The end handler ran, and it was given no error.
    EXPECT_FALSE(*received.end);
    EXPECT_FALSE(stream->yield(AudioCaptureEvent::audioLevel(1))) << "a finished stream takes no more events";
}

TEST(AudioCaptureEventStreamTest, TerminationHandlerRunsOnceForFinishWithErrorAndForCancel) {
    test::ManualMain main;
    // Both ways to end a stream are followed by a second finish(), which must not run the
    // termination handler again.
    for (bool byConsumer : {false, true}) {
        auto stream = AudioCaptureEventStream::make();
        int terminations = 0;
        stream->setOnTermination([&] { ++terminations; });
        Received received;
        listenInto(*stream, received);
        stream->yield(AudioCaptureEvent::audioLevel(0.1f));
        if (byConsumer) {
            // Cancelling also discards the level event that was yielded but not yet drained, and
            // the listener is not told of an end.
            stream->cancel();
            stream->finish();
        } else {
            stream->finish("The stream stopped.");
            stream->finish();
        }
        main.drain();
        EXPECT_EQ(terminations, 1);
        if (byConsumer) {
            EXPECT_TRUE(received.events.empty());
            EXPECT_FALSE(received.end);
        } else {
            // A finish with an error still delivers what was yielded before it, then passes on the
            // message of the first finish.
            EXPECT_EQ(received.events.size(), 1u);
            ASSERT_TRUE(received.end);
            EXPECT_EQ(**received.end, "The stream stopped.");
        }
        int late = 0;
        stream->setOnTermination([&] { ++late; });
        EXPECT_EQ(late, 1) << "a handler set after the end runs at once";
    }
}

TEST(AudioCaptureEventStreamTest, EveryEventFromSeveralProducersArrives) {
    test::ManualMain main;
    auto stream = AudioCaptureEventStream::make();
    Received received;
    listenInto(*stream, received);
    constexpr int kPerThread = 2000;
    {
        // The jthreads join at the end of this scope, so every yield comes before finish(); a
        // finished stream would refuse the rest and the counts would fall short.
        std::vector<std::jthread> producers;
        for (int t = 0; t < 4; ++t)
            producers.emplace_back([&stream, t] {
                // Each sample holds the producer's number, which lets the loop below count the 4 x
                // 2000 events by producer. The order between producers is left open.
                std::vector<float> block(64, static_cast<float>(t));
                for (int i = 0; i < kPerThread; ++i) stream->yieldBuffer(block, 16000);
            });
    }
    stream->finish();
    main.drain();
    std::array<int, 4> perProducer{};
    for (const auto& e : received.events) ++perProducer[static_cast<int>(e.buffer().samples.at(0))];
    for (int n : perProducer) EXPECT_EQ(n, kPerThread);
    EXPECT_TRUE(received.end);
}

TEST(CaptureStatePublisherTest, SendsEachChangeOnTheStreamAndPublishesOnTheMainThread) {
    test::ManualMain main;
    Signal<AudioCaptureState> published;
    std::vector<AudioCaptureState> seen;
    auto connection = published.connect([&](const AudioCaptureState& s) { seen.push_back(s); });
    CaptureStatePublisher publisher(published);
    std::atomic<int> stops = 0;
    // The count is raised in a task posted to the main executor, so it may come after a plain
    // drain; the check below therefore keeps draining until it shows.
    auto stream = publisher.openStream([&](std::uint64_t) { Executor::main().post([&] { ++stops; }); });
    Received received;
    listenInto(*stream, received);

    // The join guarantees that the state was set before the checks, so an empty seen means that
    // publishing waits for the executor and not that the thread was slow.
    std::thread([&] { publisher.set(AudioCaptureState::streaming(0)); }).join();
    EXPECT_EQ(publisher.state(), AudioCaptureState::streaming(0)) << "readable at once from any thread";
    EXPECT_TRUE(seen.empty()) << "published only when the main thread runs";
    // Publishes the final state as the run's second event, then finishes the stream and lets go of
    // it, so publisher.stream() is empty afterwards.
    publisher.finishRun(AudioCaptureState::completed("/r.wav"));
    main.drain();

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], AudioCaptureState::completed("/r.wav"));
    ASSERT_EQ(received.events.size(), 2u);
    EXPECT_EQ(received.events[1].state(), AudioCaptureState::completed("/r.wav"));
    EXPECT_TRUE(received.end);
    EXPECT_TRUE(main.executor().drainUntil([&] { return stops == 1; }));
    EXPECT_FALSE(publisher.stream());
}

TEST(FakeCaptureProviderTest, RunsLikeASourceForTheCoordinator) {
    test::ManualMain main;
    test::FakeMicrophoneProvider mic;
    EXPECT_EQ(mic.id(), "provider.live.microphone");
    EXPECT_EQ(mic.stop(), std::nullopt) << "a stop before any start writes nothing";
    EXPECT_EQ(mic.state(), AudioCaptureState::idle());

    mic.setRecordedFile("/tmp/x.wav");
    auto stream = mic.start();
    Received received;
    listenInto(*stream, received);
    // A second start during a run throws, and the first stream goes on working: the events below
    // still arrive on it.
    EXPECT_THROW(mic.start(), Error);
    mic.emitLevel(0.4f);
    // The source ends the run itself, without a stop from outside. The run still completes with
    // the recorded file, and the reason is kept in endedUnexpectedly().
    mic.endForSystemStop("The microphone changed.");
    main.drain();
    EXPECT_EQ(mic.endedUnexpectedly(), "The microphone changed.");
    ASSERT_FALSE(received.events.empty());
    EXPECT_EQ(received.events.back().state(), AudioCaptureState::completed("/tmp/x.wav"));
    EXPECT_TRUE(main.executor().drainUntil([&] { return mic.stopCount() >= 2; }))
        << "the stream's end stops the source again";
    EXPECT_EQ(mic.state(), AudioCaptureState::completed("/tmp/x.wav"));

    test::FakeSystemAudioProvider system;
    system.setStartError("System audio recording did not start: no.");
    // The failed start both throws and leaves the same sentence in the state, so code that only
    // watches the state learns of it too.
    EXPECT_THROW(system.start(), Error);
    EXPECT_EQ(system.state(), AudioCaptureState::failed("System audio recording did not start: no."));
    auto app = SystemAudioSource::application("us.zoom.xos", "Meetings");
    system.setRunningApplications({app});
    system.refreshSources();
    system.setSelectedSource(app);
    EXPECT_EQ(system.deviceName(), "Meetings");
    // The selected application is no longer in the list, so the refresh falls back to all system
    // audio instead of keeping a source that is gone.
    system.setRunningApplications({});
    system.refreshSources();
    EXPECT_EQ(system.selectedSource(), SystemAudioSource::allSystemAudio());
}

} // namespace
} // namespace nembit
