/*
 * Checks how transcribed words are joined into spans for each speaker, and how long the engine
 * keeps its diariser. Merging is tested on hand-made spans; diarise() then runs on a generated
 * tone, with a factory that counts how often a diariser is made. A factory that throws covers the
 * failing case.
 */
#include "transcription/DiarisationEngine.h"

#include "platform/speech/SpeechDecodingOptions.h"
#include "platform/speech/diarisation/SpeakerDiariser.h"

#include <gtest/gtest.h>

#include <cmath>

namespace nembit {
namespace {

// An empty speaker stands for speech that no one is credited with.
DiarisedSpan span(std::optional<int> speaker, double start, double end, std::string text) {
    return {speaker, start, end, std::move(text)};
}

TEST(DiarisationEngineTest, NeighboursOfOneSpeakerMerge) {
    // The merged span runs from the first start to the last end, so the gap from 1 to 1.5 is
    // swallowed: 0 to 2, "a b".
    EXPECT_EQ(DiarisationEngine::mergeAdjacentSpans({span(0, 0, 1, "a"), span(0, 1.5, 2, "b"), span(1, 2, 3, "c")}),
              (std::vector<DiarisedSpan>{span(0, 0, 2, "a b"), span(1, 2, 3, "c")}));
    EXPECT_EQ(DiarisationEngine::mergeAdjacentSpans({span({}, 0, 1, "a"), span({}, 1, 2, "b")}),
              (std::vector<DiarisedSpan>{span({}, 0, 2, "a b")}));
    // An unattributed span counts as a speaker of its own and keeps the two spans of speaker 0
    // apart.
    EXPECT_EQ(DiarisationEngine::mergeAdjacentSpans({span(0, 0, 1, "a"), span({}, 1, 2, "b"), span(0, 2, 3, "c")}).size(),
              3u);
    EXPECT_EQ(span(0, 0, 1, "a").label(), "Speaker 1");
    EXPECT_EQ(span({}, 0, 1, "a").label(), "Unattributed");
}

TEST(DiarisationEngineTest, BlankSegmentsLeaveNoSpanAndDoNotSeparateTheirNeighbours) {
    // One voice: a tone the diariser hears as one speaker from start to end.
    std::vector<float> samples(16000 * 6);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = 0.3f * float(std::sin(double(i) * 0.17) * std::sin(double(i) * 0.0007));
    SpeechTranscription first, second;
    SpeechSegment a;
    a.words = {{" Hello", 0.5f, 0.9f, 1}, {" there", 1.0f, 1.4f, 1}};
    SpeechSegment blank;
    blank.words = {{"  ", 2.0f, 2.5f, 1}};
    first.segments = {a, blank};
    SpeechSegment b;
    b.words = {{" again", 3.0f, 3.5f, 1}};
    // The second transcription's times continue those of the first and are used without an offset:
    // its 3.5 is the end of the span.
    second.segments = {b};
    int made = 0;
    DiarisationEngine engine([&] {
        ++made;
        return std::make_shared<SpeakerDiariser>();
    });
    const auto spans = engine.diarise(samples, {first, second});
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].text, "Hello there again");
    EXPECT_DOUBLE_EQ(spans[0].start, 0.5);
    EXPECT_DOUBLE_EQ(spans[0].end, 3.5);
    engine.diarise(samples, {first});
    EXPECT_EQ(made, 1); // made once, then kept
    engine.unload();
    EXPECT_FALSE(engine.isReady());
    engine.prepare();
    EXPECT_EQ(made, 2);
}

TEST(DiarisationEngineTest, AFailedCreationIsPassedOnAndNothingIsKept) {
    DiarisationEngine engine([]() -> std::shared_ptr<SpeakerDiariser> { throw Error("no room for the models"); });
    // The diariser is asked for even when there is no transcription to work on.
    EXPECT_THROW(engine.diarise({0.1f}, {}), Error);
    EXPECT_FALSE(engine.isReady());
}

} // namespace
} // namespace nembit
