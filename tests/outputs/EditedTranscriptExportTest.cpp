// A transcript the user corrected, through the store as the transcript pane saves it: the
// subtitles and the exported words read the corrected words, at times of the words they replaced.
#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/Json.h"
#include "base/UserDefaults.h"
#include "library/RecordingStore.h"
#include "library/TranscriptAlignment.h"
#include "outputs/JSONExport.h"
#include "outputs/SubtitleExport.h"

#include "support/ExportFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSpoken = "so the plan for today is to review the budget and then agree on hiring soon";
// Word i from i to i + 0.8 seconds: 16 words over 0 to 15.8.
constexpr double kSpokenEnd = 15.8;

std::vector<WordTimestamp> heard(std::string_view text) {
    std::vector<WordTimestamp> out;
    double at = 0;
    for (std::string_view piece : TranscriptAlignment::pieces(text)) {
        out.push_back({std::string(piece), at, at + 0.8, 0.8f});
        at += 1;
    }
    return out;
}

struct Cue {
    std::string start, end, text;
};

// The cues of an SRT or WebVTT text: each block's timing line and its text line.
std::vector<Cue> cues(const std::string& subtitles) {
    std::vector<Cue> out;
    std::size_t at = 0;
    while ((at = subtitles.find(" --> ", at)) != std::string::npos) {
        const std::size_t lineStart = subtitles.rfind('\n', at) + 1;
        const std::size_t lineEnd = subtitles.find('\n', at);
        const std::size_t textEnd = subtitles.find('\n', lineEnd + 1);
        out.push_back({subtitles.substr(lineStart, at - lineStart), subtitles.substr(at + 5, lineEnd - at - 5),
                       subtitles.substr(lineEnd + 1, textEnd - lineEnd - 1)});
        at = lineEnd;
    }
    return out;
}

class EditedTranscriptExportTest : public ::testing::Test {
protected:
    test::TempDir dir;
    AppPaths paths = AppPaths::underRoot(dir.path());
    FakeClock clock{Date{800000000.0}};
    UserDefaults defaults{fs::path()};
    RecordingStore store{paths, clock, defaults};

    AudioRecordingSession spokenRecording() {
        AudioRecordingSession r = test::bareRecording();
        r.id = Uuid::random();
        r.duration = 20;
        r.localAudioURL = paths.recordings() / (r.id.toString() + ".wav");
        r.transcriptText = kSpoken;
        r.wordTimestamps = heard(kSpoken);
        return r;
    }

    // The stored recording's SRT, WebVTT and JSON words all read `text`, cut into cues of
    // eight words, inside the time the old words took.
    void expectEveryExportReads(const Uuid& id, const std::string& text, const std::vector<std::string>& cueTexts) {
        const AudioRecordingSession* r = store.recording(id);
        ASSERT_NE(r, nullptr);
        for (const bool srt : {true, false}) {
            SCOPED_TRACE(srt ? "SRT" : "WebVTT");
            const auto got = cues(srt ? SRTExport::render(*r) : WebVTTExport::render(*r));
            std::vector<std::string> texts;
            for (const Cue& c : got) texts.push_back(c.text);
            EXPECT_EQ(texts, cueTexts);
            const std::string last = srt ? SRTExport::timestamp(kSpokenEnd) : WebVTTExport::timestamp(kSpokenEnd);
            for (const Cue& c : got) {
                EXPECT_LE(c.start, c.end);
                EXPECT_LE(c.end, last);
            }
        }
        const json::Json exported = json::Json::parse(JSONExport::encode(JSONExport::Document(*r)));
        std::string words;
        for (const auto& w : exported["transcript"]["words"]) {
            words += (words.empty() ? "" : " ") + w["word"].get<std::string>();
            EXPECT_GE(w["start"].get<double>(), 0);
            EXPECT_LE(w["start"].get<double>(), w["end"].get<double>());
            EXPECT_LE(w["end"].get<double>(), kSpokenEnd);
        }
        EXPECT_EQ(words, text);
        EXPECT_EQ(exported["transcript"]["text"], r->transcriptText.value_or(""));
    }
};

TEST_F(EditedTranscriptExportTest, TheWholeTranscriptEditedAtItsStartMiddleAndEnd) {
    const AudioRecordingSession spoken = spokenRecording();
    ASSERT_TRUE(store.add(spoken));

    // The first six words, "the budget" and "soon" replaced, as the editor's Save stores it.
    const std::string edited = "Our agenda this morning: to review our costs and then agree on hiring in May";
    AudioRecordingSession copy = *store.recording(spoken.id);
    copy.transcriptText = edited;
    store.update(copy);
    expectEveryExportReads(spoken.id, edited,
                           {"Our agenda this morning: to review our costs", "and then agree on hiring in May"});

    // The first cue starts where the words it replaced began, and the words that stayed keep their times.
    const std::string srt = SRTExport::render(*store.recording(spoken.id));
    EXPECT_EQ(cues(srt).front().start, "00:00:00,000");
    EXPECT_EQ(cues(srt).back().start, "00:00:10,000");
    EXPECT_EQ(cues(srt).back().end, "00:00:15,800");

    // Saved so: the library read again has the words as edited.
    RecordingStore reopened(paths, clock, defaults);
    ASSERT_NE(reopened.recording(spoken.id), nullptr);
    EXPECT_EQ(reopened.recording(spoken.id)->wordTimestamps, store.recording(spoken.id)->wordTimestamps);
}

TEST_F(EditedTranscriptExportTest, ASpeakerTurnEditedAtItsStartMiddleAndEnd) {
    AudioRecordingSession spoken = spokenRecording();
    const Uuid first = Uuid::random(), second = Uuid::random();
    spoken.speakerSegments = std::vector<SpeakerSegment>{
        SpeakerSegment::make(first, "Ana", std::nullopt, 0, 7.8, "so the plan for today is to review"),
        SpeakerSegment::make(second, "Ben", std::nullopt, 8, 15.8, "the budget and then agree on hiring soon")};
    ASSERT_TRUE(store.add(spoken));

    store.updateSegment(spoken.id, second, "Our costs and then settle on hiring in May", std::nullopt, std::nullopt);
    expectEveryExportReads(spoken.id, "so the plan for today is to review Our costs and then settle on hiring in May",
                           {"so the plan for today is to review", "Our costs and then settle on hiring in", "May"});
    // The other speaker's words are untouched.
    const auto& words = *store.recording(spoken.id)->wordTimestamps;
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(words[i], spoken.wordTimestamps->at(i)) << i;
    EXPECT_GE(words[8].start, 8);
}

} // namespace
} // namespace nembit
