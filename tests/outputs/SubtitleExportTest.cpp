/*
 * Checks how a recording's timed words, or its plain transcript when no timed word is speech,
 * become SRT and WebVTT cues. The layout tests render a recording, write it to a temporary
 * directory and parse it back with a small reader that shares no code with the exporters, so a
 * mistake in the writer is not mirrored in the check. The others compare exact strings for time
 * stamps, cue text and the removal of bracketed notes.
 */
#include "outputs/SubtitleCues.h"
#include "outputs/SubtitleExport.h"
#include "transcription/DictationCleanup.h"

#include "support/ExportFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>

namespace nembit {
namespace {

// Times are in milliseconds; several text lines are joined with "\n".
struct ParsedCue {
    long long start = 0;
    long long end = 0;
    std::string text;
};

// Folds hours, minutes and seconds before adding milliseconds: 01:01:01,001 gives
// ((1*60+1)*60+1)*1000+1 = 3661001.
long long parseStamp(const std::string& h, const std::string& m, const std::string& s, const std::string& ms) {
    return ((std::stoll(h) * 60 + std::stoll(m)) * 60 + std::stoll(s)) * 1000 + std::stoll(ms);
}

// A reader of its own: blocks separated by blank lines, each a timing line
// and the text lines under it (SRT numbers them first).
std::vector<ParsedCue> readCues(const std::string& file, bool srt) {
    std::ifstream in(file);
    std::string line;
    std::vector<ParsedCue> cues;
    // Hours may have more than two digits, as 100 hours is a valid stamp. The formats differ in
    // the mark before the milliseconds: a comma in SRT, a dot in WebVTT.
    const std::regex timing(srt ? R"((\d{2,}):(\d{2}):(\d{2}),(\d{3}) --> (\d{2,}):(\d{2}):(\d{2}),(\d{3}))"
                                : R"((\d{2,}):(\d{2}):(\d{2})\.(\d{3}) --> (\d{2,}):(\d{2}):(\d{2})\.(\d{3}))");
    if (!srt) {
        std::getline(in, line);
        EXPECT_EQ(line, "WEBVTT");
    }
    int expectedNumber = 1;
    std::vector<std::string> block;
    // Turns the collected lines into one cue. An empty block is skipped, so the blank line after
    // the WEBVTT header or a doubled blank line adds no cue.
    const auto close = [&] {
        if (block.empty()) return;
        std::size_t at = 0;
        if (srt) { EXPECT_EQ(block[at++], std::to_string(expectedNumber++)); }
        std::smatch m;
        EXPECT_TRUE(at < block.size() && std::regex_match(block[at], m, timing)) << (at < block.size() ? block[at] : "");
        ParsedCue cue{parseStamp(m[1], m[2], m[3], m[4]), parseStamp(m[5], m[6], m[7], m[8]), {}};
        for (++at; at < block.size(); ++at) {
            // An arrow inside the text could be taken for a timing line by a player.
            EXPECT_EQ(block[at].find("-->"), std::string::npos) << block[at];
            cue.text += (cue.text.empty() ? "" : "\n") + block[at];
        }
        cues.push_back(cue);
        block.clear();
    };
    while (std::getline(in, line)) {
        if (line.empty()) close();
        else block.push_back(line);
    }
    // The last block may end with the file and not with a blank line, as WebVTT output does.
    close();
    return cues;
}

// Lays the words end to end, each filling 80% of its step: with the default step the second word
// runs from 1.0 to 1.8 s.
std::vector<WordTimestamp> words(std::initializer_list<const char*> texts, double step = 1.0) {
    std::vector<WordTimestamp> out;
    double t = 0;
    for (const char* text : texts) {
        out.push_back({text, t, t + step * 0.8, 0.9f});
        t += step;
    }
    return out;
}

AudioRecordingSession withWords(std::vector<WordTimestamp> list) {
    AudioRecordingSession r = test::bareRecording();
    r.wordTimestamps = std::move(list);
    return r;
}

// Cues may touch and may have zero length, but none may start before the one ahead of it ends.
void expectOrdered(const std::vector<ParsedCue>& cues) {
    long long previousEnd = 0;
    for (const ParsedCue& cue : cues) {
        EXPECT_GE(cue.start, previousEnd);
        EXPECT_GE(cue.end, cue.start);
        previousEnd = cue.end;
    }
}

TEST(SubtitleExportTest, WordCuesRoundTripThroughAReader) {
    std::vector<WordTimestamp> list;
    // Cues hold at most eight words here, so 17 words make cues of 8, 8 and 1.
    for (int i = 0; i < 17; ++i) list.push_back({"w" + std::to_string(i), i * 1.0, i * 1.0 + 0.5, 1});
    list[3].start = 3.0; // a long pause inside a cue changes nothing
    // Moves w4 and all later words past a gap of more than 35 s. The first cue still holds w0 to
    // w7 and ends with w7, at 40.5 + 7 = 47.5 s.
    list[4] = {"w4", 40.0, 40.5, 1};
    for (int i = 5; i < 17; ++i) list[i] = {"w" + std::to_string(i), 40.0 + i, 40.5 + i, 1};
    const AudioRecordingSession r = withWords(list);

    test::TempDir dir;
    test::writeFile(dir / "a.srt", SRTExport::render(r));
    test::writeFile(dir / "a.vtt", WebVTTExport::render(r));
    for (bool srt : {true, false}) {
        const auto cues = readCues(dir / (srt ? "a.srt" : "a.vtt"), srt);
        ASSERT_EQ(cues.size(), 3u);
        EXPECT_EQ(cues[0].text, "w0 w1 w2 w3 w4 w5 w6 w7");
        EXPECT_EQ(cues[0].start, 0);
        EXPECT_EQ(cues[0].end, 47500);
        EXPECT_EQ(cues[2].text, "w16");
        expectOrdered(cues);
    }
    // `rfind` with position 0 tests the start of the string only, here the numbering, the comma
    // stamps and the blank line between cues.
    EXPECT_EQ(SRTExport::render(r).rfind("1\n00:00:00,000 --> 00:00:47,500\nw0 w1 w2 w3 w4 w5 w6 w7\n\n2\n", 0), 0u);
}

TEST(SubtitleExportTest, BracketedNotesAndPunctuationAreNotSpeech) {
    struct Case {
        std::vector<WordTimestamp> input;
        std::vector<std::string> kept;
    };
    // A note may span several words and may nest, so "[a (b c) d]" goes as a whole. A bracket that
    // never closes is ordinary text, and "(maybe" stays, while a lone "(" or "," goes for having
    // nothing to say.
    const Case cases[] = {
        {words({"Hello", "(laughs)", "there"}), {"Hello", "there"}},
        {words({"a", "[inaudible", "speech", "here]", "b"}), {"a", "b"}},
        {words({"(maybe", "so"}), {"(maybe", "so"}},
        {words({"(", "so"}), {"so"}},
        {words({",", "ok", "[music]"}), {"ok"}},
        {words({"[a", "(b", "c)", "d]", "e"}), {"e"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> kept;
        for (const WordTimestamp* w : SubtitleCues::spokenWords(c.input)) kept.push_back(w->word);
        EXPECT_EQ(kept, c.kept);
    }
    // The innermost open bracket decides, so ")" is awaited before "]". A closer without an opener
    // leaves nothing pending.
    EXPECT_EQ(SubtitleCues::pendingCloser("[a(b"), ')');
    EXPECT_EQ(SubtitleCues::pendingCloser("a)b"), std::nullopt);
}

TEST(SubtitleExportTest, FlatTranscriptAndSilence) {
    AudioRecordingSession r = test::bareRecording();
    r.transcriptText = "Hello  there [noise] .";
    // The only timed word is a note, so no spoken word remains and the transcript text becomes a
    // single cue. Nothing here sets its end of 125.7 s, which comes from the bare recording.
    r.wordTimestamps = words({"[music]"});
    EXPECT_EQ(SubtitleCues::build(r).origin, SubtitleCues::Origin::flatTranscript);
    EXPECT_EQ(SRTExport::render(r), "1\n00:00:00,000 --> 00:02:05,700\nHello there.\n\n");
    EXPECT_EQ(WebVTTExport::render(r), "WEBVTT\n\n00:00:00.000 --> 00:02:05.700\nHello there.\n");

    // With no speech in either source, WebVTT is still a header without cues, while SRT has no
    // header to write and throws.
    r.transcriptText = "[music]";
    EXPECT_EQ(SubtitleCues::build(r).origin, SubtitleCues::Origin::silence);
    EXPECT_EQ(WebVTTExport::render(r), "WEBVTT\n\n");
    try {
        SRTExport::render(r);
        FAIL() << "an SRT without speech was written";
    } catch (const SubtitleExportError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("No speech in this recording, so an SRT file would be empty.", 0), 0u);
    }
}

TEST(SubtitleExportTest, TimeStamps) {
    struct Case {
        double seconds;
        const char* srt;
    };
    // Seconds round to the nearest millisecond and carry over: 59.9995 becomes a full minute,
    // while 0.0004 drops to zero. Negative and NaN times become zero, and hours grow past two
    // digits.
    const Case cases[] = {{3661.0005, "01:01:01,001"}, {59.9995, "00:01:00,000"}, {-2, "00:00:00,000"},
                          {std::nan(""), "00:00:00,000"}, {360000, "100:00:00,000"}, {0.0004, "00:00:00,000"}};
    for (const Case& c : cases) EXPECT_EQ(SRTExport::timestamp(c.seconds), c.srt) << c.seconds;
    EXPECT_EQ(WebVTTExport::timestamp(3661.0005), "01:01:01.001");
}

TEST(SubtitleExportTest, CueTimesNeverRunBackwardsOrOverlap) {
    std::vector<WordTimestamp> list;
    // Sixteen words make two cues, words 0 to 7 and 8 to 15, so the edits below hit the end of the
    // first cue, the start and end of the second, and a word inside it.
    for (int i = 0; i < 16; ++i) list.push_back({"w", i * 0.5, i * 0.5 + 0.4, 1});
    list[7].end = 9.0;       // the first cue ends after the second begins
    list[8].start = 1.0;
    list[15].end = 0.5;      // and the second ends before its own start
    list[9].start = std::nan("");
    test::TempDir dir;
    const AudioRecordingSession r = withWords(list);
    test::writeFile(dir / "a.srt", SRTExport::render(r));
    test::writeFile(dir / "a.vtt", WebVTTExport::render(r));
    expectOrdered(readCues(dir / "a.srt", true));
    expectOrdered(readCues(dir / "a.vtt", false));
}

TEST(SubtitleExportTest, CueTextCannotEndTheCueOrAddOne) {
    AudioRecordingSession r = test::bareRecording();
    // Written as it stands, this text would end its cue at the blank line and start a second one,
    // complete with number and timing line.
    r.transcriptText = "first line\n\n2\n00:00:01,000 --> 00:00:02,000\nNOTE <b>bold</b> & co";
    const std::string srt = SRTExport::render(r);
    const std::string vtt = WebVTTExport::render(r);
    test::TempDir dir;
    test::writeFile(dir / "a.srt", srt);
    test::writeFile(dir / "a.vtt", vtt);
    const auto srtCues = readCues(dir / "a.srt", true);
    const auto vttCues = readCues(dir / "a.vtt", false);
    ASSERT_EQ(srtCues.size(), 1u);
    ASSERT_EQ(vttCues.size(), 1u);
    // SRT keeps the markup and only breaks the arrow by dropping a dash. WebVTT escapes "&", "<"
    // and ">", which also breaks the arrow.
    EXPECT_EQ(srtCues[0].text, "first line 2 00:00:01,000 -> 00:00:02,000 NOTE <b>bold</b> & co");
    EXPECT_EQ(vttCues[0].text, "first line 2 00:00:01,000 --&gt; 00:00:02,000 NOTE &lt;b&gt;bold&lt;/b&gt; &amp; co");

    // A run of dashes before ">" keeps one; dashes elsewhere, and a line break between, stay.
    const std::pair<const char*, const char*> srtLines[] = {
        {"a -----> b", "a -> b"}, {"-->-->", "->->"}, {"--\n>", "-- >"}, {"<-- x -", "<-- x -"}, {"->", "->"}};
    for (const auto& [in, out] : srtLines) EXPECT_EQ(SRTExport::cueText(in), out) << in;
}

// A single line break survives, but a blank line becomes a space. Text of only notes or
// punctuation comes out empty, an unclosed bracket stays, and digits of other scripts count as
// something said.
TEST(SpokenTextTest, CleansLikeTheTranscriptWouldBeRead) {
    const std::pair<const char*, const char*> cases[] = {
        {"  Hello [noise] world (coughs) .  ", "Hello world."}, {"[music]", ""},      {"...", ""},
        {"one\ntwo", "one\ntwo"},                            {"a\n\nb", "a b"},     {"(open only", "(open only"},
        {"Café 3", "Café 3"},                                {"١٢", "١٢"}};
    for (const auto& [in, out] : cases) EXPECT_EQ(DictationCleanup::spokenText(in), out) << in;
}

} // namespace
} // namespace nembit
