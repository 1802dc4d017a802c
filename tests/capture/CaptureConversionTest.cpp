/*
 * Checks the path captured audio takes to disk: two sample streams mixed into one, any device
 * format converted to 16 kHz mono, and the result written as a WAV file. Each part is driven alone
 * with synthetic samples, so expected sizes follow from arithmetic. The mixer holds back up to
 * 1600 samples (100 ms at 16 kHz) of whichever stream leads, so a caller has to flush at the end
 * to get the rest. The resampler likewise needs a drain after its last block, and the WAV header
 * is complete only once the writer is closed.
 */
#include "capture/DualAudioStreamMixer.h"
#include "platform/audio/MonoResampler.h"
#include "capture/WavFileWriter.h"
#include "base/Error.h"
#include "support/AudioFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace nembit {
namespace {

// Gives each sample its own value, so a comparison also proves which sample came out. The step of
// 1e-6 is well above float spacing near 0.1 and above the tolerance of EXPECT_FLOAT_EQ near 0.35,
// so an offset of one sample fails the test.
std::vector<float> ramp(std::size_t n, float start) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = start + static_cast<float>(i) * 1e-6f;
    return v;
}

TEST(DualAudioStreamMixerTest, AlignsByArrivalAndPassesOnTheExcessLead) {
    // The worked example: 4800 system samples alone, then 1024 microphone samples, then the flush.
    DualAudioStreamMixer mixer(true);
    // Each call replaces the contents of out instead of appending: the sizes below go 3200, 1024,
    // 576, not a running total.
    std::vector<float> out;
    const auto system = ramp(4800, 0.1f);
    mixer.addSystemSamples(system, out);
    ASSERT_EQ(out.size(), 3200u);
    EXPECT_EQ(out.front(), system[0]);
    EXPECT_EQ(out.back(), system[3199]);

    // 1600 system samples are still waiting, from index 3200 on. The 1024 microphone samples pair
    // with indices 3200 to 4223, which leaves 1600 - 1024 = 576 for the flush.
    mixer.addMicrophoneSamples(std::vector<float>(1024, 0.25f), out);
    ASSERT_EQ(out.size(), 1024u);
    EXPECT_FLOAT_EQ(out[0], system[3200] + 0.25f);
    EXPECT_FLOAT_EQ(out[1023], system[4223] + 0.25f);

    mixer.flush(out);
    ASSERT_EQ(out.size(), 576u);
    EXPECT_EQ(out.front(), system[4224]);
    EXPECT_EQ(out.back(), system[4799]);
    mixer.flush(out);
    EXPECT_TRUE(out.empty()) << "a flush of an empty mixer gives nothing";
}

TEST(DualAudioStreamMixerTest, LeadThresholdClippingAndTheMicrophoneLeftOut) {
    struct Case {
        const char* name;
        bool includeMicrophone;
        std::vector<float> system, mic;
        bool micFirst;
        std::vector<float> expectedLast; // the output of the second add
    };
    // The two lengths sit on either side of the limit: 1600 is held whole, 1601 lets exactly one
    // sample out.
    const std::vector<float> lead1600(1600, 0.1f), lead1601(1601, 0.1f);
    const Case cases[] = {
        {"lead of exactly 1600 waits", true, lead1600, {}, false, {}},
        {"lead of 1601 emits one", true, lead1601, {}, false, {0.1f}},
        {"microphone alone passes on its excess", true, {}, lead1601, true, {0.1f}},
        {"full scale sums clip", true, {1.0f, -1.0f, 0.75f}, {1.0f, -1.0f, 0.5f}, false, {1.0f, -1.0f, 1.0f}},
        {"microphone left out: system whole at once", false, {0.5f, 0.25f}, {0.9f}, true, {0.5f, 0.25f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DualAudioStreamMixer mixer(c.includeMicrophone);
        std::vector<float> out;
        // The order matters only to which call's output is checked. With the microphone first, an
        // empty system add precedes it, so an add of nothing has to be harmless too.
        if (c.micFirst) {
            mixer.addSystemSamples({}, out);
            mixer.addMicrophoneSamples(c.mic, out);
            if (!c.system.empty()) mixer.addSystemSamples(c.system, out);
        } else {
            mixer.addSystemSamples(c.system, out);
            if (!c.mic.empty()) mixer.addMicrophoneSamples(c.mic, out);
        }
        // Exact float equality is fine here because the values are passed through, clipped to 1,
        // or summed without rounding: 0.75 + 0.5 = 1.25 becomes 1.
        EXPECT_EQ(out, c.expectedLast);
    }
}

TEST(DualAudioStreamMixerTest, EverySampleComesOutOnceWhateverTheArrivalPattern) {
    // Equal turns mix everything; a silent microphone loses nothing of the system.
    for (bool micDelivers : {true, false}) {
        // A pair of samples gives one output sample, so both runs must total 50 * 512 = 25600.
        // Without the microphone, the system comes out once its lead passes 1600 and the flush
        // supplies the held remainder.
        DualAudioStreamMixer mixer(true);
        std::vector<float> out, all;
        for (int i = 0; i < 50; ++i) {
            mixer.addSystemSamples(std::vector<float>(512, 0.25f), out);
            all.insert(all.end(), out.begin(), out.end());
            if (micDelivers) {
                mixer.addMicrophoneSamples(std::vector<float>(512, 0.25f), out);
                all.insert(all.end(), out.begin(), out.end());
            }
        }
        mixer.flush(out);
        all.insert(all.end(), out.begin(), out.end());
        ASSERT_EQ(all.size(), 50u * 512u);
        for (float s : all) ASSERT_FLOAT_EQ(s, micDelivers ? 0.5f : 0.25f);
    }
}

// Feeds the mixer in steps of (system, microphone) sample counts: the system
// carries 0.25 at every thousandth sample, the microphone 0.5 at every
// thousandth and a half, counted from each series' own start.
std::vector<float> mixMarks(const std::vector<std::pair<std::size_t, std::size_t>>& steps) {
    DualAudioStreamMixer mixer(true);
    std::vector<float> out, all;
    std::size_t system = 0, mic = 0;
    // The position is taken by reference and runs on across calls, so a mark depends on its place
    // in the whole series and not on how the series was cut into steps.
    auto marks = [](std::size_t& at, std::size_t n, std::size_t phase, float value) {
        std::vector<float> v(n, 0.0f);
        for (std::size_t i = 0; i < n; ++i, ++at)
            if (at % 1000 == phase) v[i] = value;
        return v;
    };
    for (const auto& [s, m] : steps) {
        // A count of zero makes no call at all, which models a stream that delivers nothing rather
        // than one that delivers an empty block.
        if (s) {
            mixer.addSystemSamples(marks(system, s, 0, 0.25f), out);
            all.insert(all.end(), out.begin(), out.end());
        }
        if (m) {
            mixer.addMicrophoneSamples(marks(mic, m, 500, 0.5f), out);
            all.insert(all.end(), out.begin(), out.end());
        }
    }
    mixer.flush(out);
    all.insert(all.end(), out.begin(), out.end());
    return all;
}

TEST(DualAudioStreamMixerTest, AStreamThatFallsBehindNeitherLengthensTheRecordingNorShiftsItsSound) {
    // The microphone arrives in bursts 200 ms late, again and again: each
    // burst covers time already written, so the file keeps the length of
    // either series and every mark stays where it was made.
    std::vector<std::pair<std::size_t, std::size_t>> steps = {{1600, 1600}};
    // Both series total 49600 samples: 31 * 1600 for the system and 1600 + 10 * 4800 for the
    // microphone. By the time a burst comes, 3200 of the 4800 system samples since the last one
    // have gone out alone, so about 1600 of the burst can still be mixed.
    for (int i = 1; i <= 30; ++i) steps.push_back({1600, i % 3 == 0 ? 4800 : 0});
    const auto out = mixMarks(steps);
    EXPECT_EQ(out.size(), 31u * 1600u);
    std::size_t systemMarks = 0, micMarks = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        // System marks fall on multiples of 1000 and microphone marks 500 later, so in correct
        // alignment they never add up. A sum of 0.75, or a mark at another index, therefore
        // reveals a shift.
        if (out[i] == 0.0f) continue;
        if (out[i] == 0.25f && i % 1000 == 0) ++systemMarks;
        else if (out[i] == 0.5f && i % 1000 == 500) ++micMarks;
        else ADD_FAILURE() << "a mark out of its time at " << i << ": " << out[i];
    }
    EXPECT_EQ(systemMarks, 50u) << "the system, never late, loses nothing";
    EXPECT_GE(micMarks, 15u) << "only the microphone's late stretches go";
}

TEST(DualAudioStreamMixerTest, AStreamThatStartsLateOrComesBackAfterASecondLosesNothing) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::size_t, std::size_t>> steps;
        std::size_t micMarks;
    };
    std::vector<std::pair<std::size_t, std::size_t>> late, away;
    // Ten steps of 1600 without a microphone make one second. The other series has a gap of twenty
    // steps, two seconds. In both the microphone delivers 10 * 1600 = 16000 samples, which hold 16
    // marks, at 500 to 15500.
    for (int i = 0; i < 20; ++i) late.push_back({1600, i < 10 ? 0 : 1600});
    for (int i = 0; i < 30; ++i) away.push_back({1600, i < 5 || i >= 25 ? 1600 : 0});
    const Case cases[] = {
        {"the microphone starts a second late", late, 16},
        {"the microphone is gone for two seconds", away, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = mixMarks(c.steps);
        std::size_t micMarks = 0;
        // A stream that joins late is not tied to its old position, so its mark may land on a
        // system mark and read 0.75. Comparing with at least 0.5 still counts it and leaves out
        // the system's 0.25.
        for (float v : out) micMarks += v >= 0.5f;
        EXPECT_EQ(micMarks, c.micMarks);
        EXPECT_LE(out.size(), c.steps.size() * 1600u + 1600u) << "no more than the lead it joined with";
    }
}

TEST(MonoResamplerTest, KeepsAToneAndTheDurationAcrossFormats) {
    struct Case {
        double rate;
        int channels;
    };
    for (auto c : {Case{48000, 2}, Case{44100, 2}, Case{16000, 1}, Case{8000, 1}, Case{96000, 6}}) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz x" + std::to_string(c.channels));
        auto resampler = MonoResampler::make(c.rate, c.channels);
        ASSERT_TRUE(resampler);
        const auto frames = static_cast<std::size_t>(c.rate); // one second
        const auto input = test::sineWave(440, c.rate, frames, c.channels, 0.5f);
        std::vector<float> output;
        // The converter states the most frames a block of 4096 can yield, and the same buffer then
        // serves the shorter last block and the drain.
        std::vector<float> block(resampler->maxOutputFrames(4096));
        for (std::size_t at = 0; at < frames; at += 4096) {
            const std::size_t n = std::min<std::size_t>(4096, frames - at);
            // Samples are interleaved, so the frame offset is multiplied by the channel count. A
            // negative result means failure, while zero is allowed because the converter may still
            // be holding input.
            const long got = resampler->convert(input.data() + at * c.channels, n, block);
            ASSERT_GE(got, 0) << resampler->lastError();
            output.insert(output.end(), block.begin(), block.begin() + got);
        }
        // Without the drain, frames held inside the converter would be lost and the output would
        // fall short. The allowance of 40 frames is 2.5 ms of the second.
        const long tail = resampler->drain(block);
        ASSERT_GE(tail, 0);
        output.insert(output.end(), block.begin(), block.begin() + tail);
        EXPECT_NEAR(static_cast<double>(output.size()), 16000.0, 40.0);
        EXPECT_GT(test::toneShare(output, 440, 16000), 0.95);
        const float peak = std::accumulate(output.begin(), output.end(), 0.0f,
                                           [](float m, float s) { return std::max(m, std::fabs(s)); });
        EXPECT_NEAR(peak, 0.5f, 0.05f) << "channels are averaged, not summed";
    }
    EXPECT_FALSE(MonoResampler::make(0, 1)) << "no rate, no converter";
    EXPECT_FALSE(MonoResampler::make(48000, 0));
}

TEST(WavFileWriterTest, WritesA16kMonoPcmFileWhoseHeaderIsFinalisedOnClose) {
    test::TempDir dir;
    const auto path = dir / "take.wav";
    {
        // The inner scope ends the writer's life before the file is read, because the sizes in the
        // header are checked as they stand after closing.
        WavFileWriter writer(path);
        ASSERT_TRUE(writer.write(std::vector<float>{0.0f, 0.5f, -0.5f, 2.0f, -2.0f}));
        ASSERT_TRUE(writer.write(test::sineWave(1000, 16000, 16000)));
        EXPECT_EQ(writer.framesWritten(), 16005u);
    } // the destructor closes
    auto wav = test::readWav(path);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->format, 1);
    EXPECT_EQ(wav->channels, 1);
    EXPECT_EQ(wav->sampleRate, 16000u);
    EXPECT_EQ(wav->bitsPerSample, 16);
    EXPECT_EQ(wav->dataSize, 16005u * 2);
    // The RIFF size leaves out the first 8 bytes of the 44-byte header: 36 + 32010 = 32046.
    EXPECT_EQ(wav->riffSize, 36 + 16005u * 2);
    ASSERT_EQ(wav->samples.size(), 16005u);
    EXPECT_NEAR(wav->samples[1], 0.5f, 1e-4);
    EXPECT_NEAR(wav->samples[3], 1.0f, 1e-4) << "clipped, not wrapped";
    EXPECT_NEAR(wav->samples[4], -1.0f, 1e-4);
    // The first five samples are the clipping probes and would disturb the tone measurement.
    EXPECT_GT(test::toneShare(std::vector<float>(wav->samples.begin() + 5, wav->samples.end()), 1000, 16000), 0.99);
}

TEST(WavFileWriterTest, NeverReplacesAnExistingFile) {
    test::TempDir dir;
    test::writeFile(dir / "kept.wav", "earlier recording");
    // The constructor itself refuses, before a byte is written, so the earlier contents stay. It
    // also does not create a folder that is not there.
    EXPECT_THROW(WavFileWriter(dir / "kept.wav"), Error);
    EXPECT_EQ(test::readFile(dir / "kept.wav"), "earlier recording");
    EXPECT_THROW(WavFileWriter(dir / "missing-folder" / "x.wav"), Error);
}

} // namespace
} // namespace nembit
