#pragma once

// A two-hour meeting of 20,000 timed words without speaker turns, as a transcription
// without diarisation leaves it: about 142,000 characters of sentences, either in one
// paragraph (as the recogniser joins them) or a line to each of its 400 segments.

#include "HeavyLibrary.h"

#include <cctype>
#include <random>
#include <string>
#include <vector>

namespace nembit::bench {

inline constexpr int kMeetingWords = 20000;
inline constexpr int kMeetingSegments = 400;

enum class MeetingText { oneParagraph, lineEachSegment };

// Makes `r` the meeting: its text and word times, its turns gone; the rest of the record stays.
inline void makeTwoHourMeeting(AudioRecordingSession& r, MeetingText form, unsigned seed = 2) {
    std::mt19937 random(seed);
    std::vector<WordTimestamp> words;
    words.reserve(kMeetingWords);
    std::string text;
    double t = 0.3;
    int sentenceLeft = 0;
    const double step = 2 * 3600.0 / kMeetingWords;
    for (int w = 0; w < kMeetingWords; ++w) {
        std::string word = kWords[random() % std::size(kWords)];
        if (sentenceLeft == 0) {
            sentenceLeft = 6 + int(random() % 16);
            word[0] = char(std::toupper(static_cast<unsigned char>(word[0])));
        }
        const bool ends = --sentenceLeft == 0 || w + 1 == kMeetingWords;
        if (ends) word += random() % 5 == 0 ? "?" : ".";
        words.push_back({word, t, t + step * 0.8, 0.9f});
        const bool segmentStarts = w % (kMeetingWords / kMeetingSegments) == 0;
        if (!text.empty()) text += form == MeetingText::lineEachSegment && segmentStarts ? '\n' : ' ';
        text += word;
        t += step;
    }
    r.title = "Two-hour planning";
    r.duration = t + 1;
    r.transcriptText = std::move(text);
    r.wordTimestamps = std::move(words);
    r.speakerSegments.reset();
}

} // namespace nembit::bench
