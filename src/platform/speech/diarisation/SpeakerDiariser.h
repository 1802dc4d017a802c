#pragma once

#include <stop_token>
#include <string>
#include <vector>

namespace nembit {

// One stretch of speech given to one speaker.
struct SpeakerTurn {
    double start = 0; // seconds
    double end = 0;
    int speaker = 0; // 0-based, numbered in order of first appearance
    friend bool operator==(const SpeakerTurn&, const SpeakerTurn&) = default;
};

// A recognised word with its own times, as the diariser gives it back.
struct DiarisedWord {
    std::string text;
    float start = 0;
    float end = 0;
};

// A run of consecutive words given to the same speaker. `speakers` holds one number, or none
// when no turn lies near the words.
struct DiarisedSegment {
    std::vector<int> speakers;
    std::vector<DiarisedWord> words;
};

// Works out who spoke when in 16 kHz mono audio, with no trained model: spectral features per
// 10 ms frame, a statistics embedding per short window of speech, agglomerative clustering of the
// windows into speakers, then a per-frame re-assignment that puts each turn's boundary where the
// voices change.
class SpeakerDiariser {
public:
    struct Options {
        int threads = 0;               // 0: one per hardware thread
        int maxSpeakers = 8;
        double windowSeconds = 3.0;    // span of one embedding
        double hopSeconds = 0.5;       // step between embeddings
        double mergeThreshold = 0.75; // likelihood-ratio distance below which clusters are one voice
    };

    SpeakerDiariser();
    explicit SpeakerDiariser(Options options);

    // Turns in time order; empty when the audio holds no speech. Throws MainLoopStopped once `stop` is
    // requested or the app quits, looking between pieces of about a second of audio.
    std::vector<SpeakerTurn> diarise(const std::vector<float>& samples, std::stop_token stop = {}) const;

    // Gives each word the speaker of the turn it overlaps most (or the nearest turn within a
    // second), and groups consecutive words of one speaker. Words keep their order.
    static std::vector<DiarisedSegment> attach(const std::vector<SpeakerTurn>& turns,
                                               const std::vector<DiarisedWord>& words);

private:
    Options options_;
};

} // namespace nembit
