/*
 * Checks the text side of dictation: rewriting by tone, splitting into sentences, joining pieces,
 * and saving a memo as a text file with a library entry. The text functions are pure and compared
 * with exact strings. The memo tests write into a temporary folder and pass in the time, so file
 * names are predictable, and saveMemo gets the library as a callback that may refuse.
 */
#include "capture/DictationText.h"
#include "library/AudioRecordingSession.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

struct RewriteCase {
    const char* text;
    DictationTone tone;
    const char* expected;
};

TEST(DictationTextTest, RewritesEachTone) {
    // Blank text comes back untouched in these tones, and original keeps even outer spaces.
    // Cleaning up drops filler words with their commas and closes the gap before the full stop.
    // Executive keeps the first five sentences, so A to G ends at E. Text made only of marks has
    // no sentences, so the trimmed text itself becomes the one bullet.
    const RewriteCase cases[] = {
        {"", DictationTone::bullets, ""},
        {" \n\t ", DictationTone::executive, " \n\t "},
        {" \n ", DictationTone::emailDraft, " \n "},
        {"  keep my spaces  ", DictationTone::original, "  keep my spaces  "},
        {"  Um, I mean we should, you know, ship it .  ", DictationTone::cleanedUp, "we should, ship it."},
        {"First point. Second point? Third!", DictationTone::bullets,
         "\xE2\x80\xA2 First point\n\xE2\x80\xA2 Second point\n\xE2\x80\xA2 Third"},
        {" ... ", DictationTone::bullets, "..."},
        {" Line one\nline two ", DictationTone::emailDraft,
         "Hi team,\n\nA quick update:\n\nLine one\nline two\n\nLet me know if you have any questions.\n\nKind "
         "regards"},
        {"A. B. C. D. E. F. G.", DictationTone::executive,
         "Summary\n\n\xE2\x80\xA2 A\n\xE2\x80\xA2 B\n\xE2\x80\xA2 C\n\xE2\x80\xA2 D\n\xE2\x80\xA2 E"},
        {"...", DictationTone::executive, "Summary\n\n\xE2\x80\xA2 ..."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DictationText::rewrite(c.text, c.tone), c.expected)
            << "tone " << label(c.tone) << " of \"" << c.text << "\"";
    }
}

TEST(DictationTextTest, SplitsSentencesAtEveryMark) {
    // A mark splits wherever it stands, even inside a number: "3.5 percent" gives "3" and "5
    // percent".
    EXPECT_EQ(DictationText::sentences("3.5 percent"), (std::vector<std::string>{"3", "5 percent"}));
    EXPECT_EQ(DictationText::sentences("  One!! Two?\n three  "),
              (std::vector<std::string>{"One", "Two", "three"}));
    // Pieces that are empty after trimming are dropped, so marks alone give an empty list and not
    // a list of empty strings.
    EXPECT_TRUE(DictationText::sentences(".?!  .").empty());
}

TEST(DictationTextTest, JoinsTrimmedTexts) {
    // Both sides are trimmed first and a space is put between them only if both still hold text.
    // The no-break space U+00A0 and the em space U+2003 count as white space here.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"Hello", "world", "Hello world"},
        {"Hello ", "", "Hello"},
        {"", " world", "world"},
        {"\n Hello\n", "\u00A0world\u2003", "Hello world"},
        {"", "  ", ""},
    };
    for (const auto& [a, b, expected] : cases) EXPECT_EQ(DictationText::join(a, b), expected);
}

TEST(DictationTextTest, ToneLabelsAndRawValues) {
    EXPECT_EQ(label(DictationTone::emailDraft), "Email draft");
    EXPECT_EQ(dictationToneFromRaw(4), DictationTone::executive);
    // A raw value outside the known tones gives nothing and not a default, so the caller has to
    // handle a stored value it does not know.
    EXPECT_EQ(dictationToneFromRaw(5), std::nullopt);
    EXPECT_EQ(dictationToneFromRaw(-1), std::nullopt);
}

TEST(DictationTextTest, MemoNamesTruncateTheSeconds) {
    // Cut, not rounded: 1700000000.9 stays in second 1700000000.
    EXPECT_EQ(DictationText::memoFileName(Date::fromUnixSeconds(1700000000.9)), "memo_1700000000.txt");
}

TEST(DictationTextTest, TwoMemosInOneSecondKeepTheirOwnFiles) {
    test::TempDir dir;
    // Only the temporary folder exists at this point. Writing the first memo has to create both
    // levels below it.
    const auto folder = dir.path() / "Documents" / "Dictations";
    const Date now = Date::fromUnixSeconds(1700000000.2);
    const auto first = DictationText::writeMemoFile(folder, "first memo", now);
    // 0.2 + 0.5 = 0.7, still the same second, so the plain name is already taken and the first
    // memo must not be overwritten.
    const auto second = DictationText::writeMemoFile(folder, "second memo", now.adding(0.5));
    EXPECT_EQ(first.filename(), "memo_1700000000.txt");
    EXPECT_NE(first.filename(), second.filename());
    // Only the beginning of the second name is fixed. How it is made different is left open.
    EXPECT_EQ(second.filename().string().rfind("memo_1700000000", 0), 0u);
    EXPECT_EQ(test::readFile(first), "first memo");
    EXPECT_EQ(test::readFile(second), "second memo");
}

TEST(DictationTextTest, SavedMemoBecomesANoteWithoutAudio) {
    test::TempDir dir;
    const auto folder = dir.path() / "Documents" / "Dictations";
    const Date now = Date::fromUnixSeconds(1700000000.4);
    std::vector<AudioRecordingSession> library;
    // Stands in for the library: it refuses an entry whose file name it already holds. A second
    // memo under the same name would therefore be lost from the library.
    auto add = [&](const AudioRecordingSession& s) {
        for (const auto& held : library)
            if (held.localAudioURL.filename() == s.localAudioURL.filename()) return false;
        library.push_back(s);
        return true;
    };
    const auto first = DictationText::saveMemo("Buy milk", "Computer dictation", add, folder, now);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->localAudioURL, folder / "memo_1700000000.txt");
    EXPECT_EQ(first->title.rfind("Quick dictation - ", 0), 0u);
    EXPECT_GT(first->title.size(), std::string("Quick dictation - ").size());
    EXPECT_EQ(first->createdAt, now);
    // No sound belongs to a memo, so duration and byte size are 0 even though a text file was
    // written. The text serves as both transcript and summary.
    EXPECT_EQ(first->duration, 0);
    EXPECT_EQ(first->source, AudioCaptureType::liveStream);
    EXPECT_EQ(first->sourceDeviceName, "Computer dictation");
    EXPECT_EQ(first->sampleRate, 16000);
    EXPECT_EQ(first->channelCount, 1);
    EXPECT_EQ(first->fileSizeBytes, 0);
    EXPECT_EQ(first->category, "Quick memo");
    EXPECT_EQ(first->transcriptText, "Buy milk");
    EXPECT_EQ(first->summary, "Buy milk");
    EXPECT_FALSE(first->clientFolderId);
    EXPECT_FALSE(first->waveformSamples);

    // The same second again: its own file, and the library takes it too.
    const auto second = DictationText::saveMemo("Call Sam", "Computer dictation", add, folder, now.adding(0.3));
    ASSERT_TRUE(second);
    EXPECT_NE(second->localAudioURL, first->localAudioURL);
    EXPECT_NE(second->id, first->id);
    EXPECT_EQ(test::readFile(first->localAudioURL), "Buy milk");
    EXPECT_EQ(test::readFile(second->localAudioURL), "Call Sam");

    // Refused by the library: nothing comes back, the file stays.
    const auto refused = DictationText::saveMemo("Kept on disk", "Computer dictation",
                                                 [](const AudioRecordingSession&) { return false; }, folder, now);
    // An empty result is how the caller learns that the library did not take the memo.
    EXPECT_FALSE(refused);
    EXPECT_EQ(library.size(), 2u);
}

} // namespace
} // namespace nembit
