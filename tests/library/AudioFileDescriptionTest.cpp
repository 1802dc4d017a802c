/*
 * Checks the wording shown for a recording's file: format, size, label and archive status. The
 * first tests feed made-up facts through tables of cases into the text functions, with no file
 * involved. Contents tells them whether the file is audio with known facts, missing, or not audio,
 * and this decides which wording applies. One test then writes real files to a temporary folder
 * and probes them, tying those texts to what is actually on disk. The last checks equality and
 * hashing of the facts.
 */
#include "library/AudioFileDescription.h"
#include "library/RecordingFileFacts.h"
#include "platform/audio/AudioFileReader.h"

#include "support/AudioFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>

namespace nembit {
namespace {

using Contents = AudioFileDescription::Contents;
using Facts = AudioFileDescription::AudioFacts;
using test::TempDir;

TEST(AudioFileDescription, FormatLines) {
    // A line is built from the parts that are known: a rate or channel count of zero or below is
    // dropped along with its separator. A format without a name of its own shows its
    // four-character code, while one with unprintable bytes reads "Unknown format" and still keeps
    // rate and channels.
    const struct {
        Facts facts;
        const char* line;
    } cases[] = {
        {{48000, 2, fourCharCode("aac ")}, "AAC, 48 kHz stereo"},
        {{44100, 1, fourCharCode("lpcm")}, "Uncompressed, lossless, 44.1 kHz mono"},
        {{22050, 1, fourCharCode("lpcm")}, "Uncompressed, lossless, 22.1 kHz mono"},
        {{16000, 1, fourCharCode(".mp3")}, "MP3, 16 kHz mono"},
        {{0, 0, fourCharCode("lpcm")}, "Uncompressed, lossless"},
        {{0, 0, fourCharCode("flac")}, "FLAC"},
        {{48000, 6, fourCharCode("opus")}, "Opus, 48 kHz 6 channels"},
        {{0, 2, fourCharCode("alac")}, "Apple Lossless, stereo"},
        {{8000, 0, fourCharCode("ulaw")}, "u-law, 8 kHz"},
        {{11025, 1, fourCharCode("aacp")}, "AAC, 11.0 kHz mono"}, // 11.025 rounds to one decimal
        {{44100, 2, fourCharCode("vorb")}, "vorb, 44.1 kHz stereo"},
        {{44100, 2, fourCharCode("ac-3")}, "ac-3, 44.1 kHz stereo"},
        {{44100, 2, 0x61610001}, "Unknown format, 44.1 kHz stereo"},
        {{-8000, -1, fourCharCode("ima4")}, "IMA4"},
    };
    for (const auto& c : cases) EXPECT_EQ(AudioFileDescription::formatLine(c.facts), c.line);
}

TEST(AudioFileDescription, FourCharacterCodes) {
    // Padding spaces are trimmed at both ends, but other punctuation such as the dot stays.
    EXPECT_EQ(AudioFileDescription::fourCharacterCode(fourCharCode("aac ")), "aac");
    EXPECT_EQ(AudioFileDescription::fourCharacterCode(fourCharCode(" ab ")), "ab");
    EXPECT_EQ(AudioFileDescription::fourCharacterCode(fourCharCode(".mp3")), ".mp3");
    // One byte outside printable ASCII rejects the whole code: 0x7F is a control character in
    // first place, and 0x80 in the next case lies beyond ASCII in last place.
    EXPECT_EQ(AudioFileDescription::fourCharacterCode(0x7F616263), "Unknown format");
    EXPECT_EQ(AudioFileDescription::fourCharacterCode(0x61626380), "Unknown format");
    EXPECT_EQ(AudioFileDescription::fourCharacterCode(0), "Unknown format");
}

TEST(AudioFileDescription, RateAndChannelTexts) {
    EXPECT_EQ(AudioFileDescription::sampleRateText(16000), "16 kHz");
    // The decimal disappears only when the rate is an exact multiple of 1000. 8000.4 is not, so it
    // keeps one and rounds to 8.0.
    EXPECT_EQ(AudioFileDescription::sampleRateText(8000.4), "8.0 kHz");
    EXPECT_EQ(AudioFileDescription::sampleRateText(500), "0.5 kHz");
    // Unusable rates give no value instead of a text, which lets the caller leave the part out.
    // NaN needs its own case because comparing it with zero is false either way.
    for (double rate : {0.0, -44100.0, std::nan(""), double(INFINITY)})
        EXPECT_FALSE(AudioFileDescription::sampleRateText(rate).has_value()) << rate;
    EXPECT_FALSE(AudioFileDescription::channelText(0).has_value());
    EXPECT_EQ(AudioFileDescription::channelText(1), "mono");
    EXPECT_EQ(AudioFileDescription::channelText(2), "stereo");
    EXPECT_EQ(AudioFileDescription::channelText(6), "6 channels");
}

TEST(AudioFileDescription, Labels) {
    const Contents audio = Contents::audio({48000, 2, fourCharCode("aac ")});
    // The title says "Audio file" only when the contents are audio, otherwise "Recording file".
    // The extension is shown in lower case, including letters outside ASCII, and an empty one
    // removes the brackets as well.
    const struct {
        Contents contents;
        const char* extension;
        const char* title;
        const char* detail;
    } cases[] = {
        {audio, "M4A", "Audio file (.m4a)", "AAC, 48 kHz stereo"},
        {audio, "", "Audio file", "AAC, 48 kHz stereo"},
        {Contents::missing(), "wav", "Recording file (.wav)", "Not found on this device"},
        {Contents::missing(), "", "Recording file", "Not found on this device"},
        {Contents::notAudio(), "PDF", "Recording file (.pdf)", "Not an audio file: a .pdf file. Shared as it is."},
        {Contents::notAudio(), "", "Recording file", "Not an audio file: it has no file extension. Shared as it is."},
        {Contents::notAudio(), "ÄUF", "Recording file (.äuf)", "Not an audio file: a .äuf file. Shared as it is."},
    };
    for (const auto& c : cases) {
        const auto label = AudioFileDescription::label(c.contents, c.extension);
        EXPECT_EQ(label.title, c.title);
        EXPECT_EQ(label.detail, c.detail);
    }
}

TEST(RecordingFileFacts, SizeTexts) {
    // Units step by 1024, with no decimals for KB, one for MB and two for GB. The unit is chosen
    // before rounding, so 1048575, one byte short of a megabyte, reads 1024 KB. GB is the largest
    // unit: 5 * 1024 of them stay 5120.00 GB. Negative counts are printed as bytes.
    const struct {
        std::int64_t bytes;
        const char* text;
    } cases[] = {
        {-5, "-5 bytes"},        {0, "0 bytes"},           {1023, "1023 bytes"},
        {1024, "1 KB"},          {1048575, "1024 KB"},     {1536000, "1.5 MB"},
        {1073741823, "1024.0 MB"}, {3221225472, "3.00 GB"}, {1073741824LL * 1024 * 5, "5120.00 GB"},
    };
    for (const auto& c : cases) EXPECT_EQ(RecordingFileFacts::sizeText(c.bytes), c.text) << c.bytes;
}

TEST(RecordingFileFacts, FormatAndArchiveTexts) {
    const Contents wav = Contents::audio({16000, 1, fourCharCode("lpcm")});
    // No contents yet means that the probe has not finished, which is distinct from a file that
    // was looked for and not found.
    EXPECT_EQ(RecordingFileFacts::formatText(std::nullopt, "wav"), "Reading the file…");
    EXPECT_EQ(RecordingFileFacts::formatText(wav, "wav"), "Uncompressed, lossless, 16 kHz mono");
    EXPECT_EQ(RecordingFileFacts::formatText(Contents::missing(), "wav"), "Not found on this device");
    EXPECT_EQ(RecordingFileFacts::formatText(Contents::notAudio(), "PDF"), "Not an audio file (.pdf)");
    EXPECT_EQ(RecordingFileFacts::formatText(Contents::notAudio(), ""), "Not an audio file (no file extension)");

    // A compressed copy is described as .m4a whatever the source was. A copy kept as recorded
    // names its file type only once the contents are known, while the fallback text needs just the
    // extension and drops the brackets when there is none.
    const struct {
        ArchiveCopyKind kind;
        std::optional<Contents> contents;
        const char* extension;
        const char* text;
    } cases[] = {
        {ArchiveCopyKind::compressed, wav, "wav", "A compressed copy (.m4a) backed up to your archive"},
        {ArchiveCopyKind::asRecorded, std::nullopt, "wav", "Backed up to your archive"},
        {ArchiveCopyKind::asRecorded, wav, "WAV", "Audio file (.wav) backed up to your archive"},
        {ArchiveCopyKind::asRecorded, Contents::missing(), "", "Recording file backed up to your archive"},
        {ArchiveCopyKind::uncompressedFallback, std::nullopt, "WAV",
         "The recording (.wav) would not compress, so it was backed up to your archive as it is, which takes more "
         "of your storage"},
        {ArchiveCopyKind::uncompressedFallback, wav, "",
         "The recording would not compress, so it was backed up to your archive as it is, which takes more of your "
         "storage"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RecordingFileFacts::archiveCopyText(c.kind, c.contents, c.extension), c.text);
}

// The probes on real files: what the screen shows comes from the file, not the record.
TEST(RecordingFileFacts, ProbesRealFiles) {
    TempDir dir;
    // Needs ffmpeg on the machine that runs the tests, as does the FLAC file below.
    test::writeToneWithFfmpeg(dir / "meeting.m4a", 48000, 2, 1.0, "-c:a aac");
    test::writeWav(dir / "memo.wav", test::sineSamples(4410, 44100, 1, 0.5), 44100, 1);
    test::writeToneWithFfmpeg(dir / "surround.flac", 48000, 6, 0.5, "-c:a flac");
    // The two lines are 9 and 6 bytes, which gives the size of 15 expected below. The upper-case
    // extension checks lower-casing on a real path.
    test::writeFile(dir / "notes.PDF", "%PDF-1.4\n%%EOF\n");

    EXPECT_EQ(AudioFileDescription::label(dir / "meeting.m4a"),
              (AudioFileDescription::Label{"Audio file (.m4a)", "AAC, 48 kHz stereo"}));
    EXPECT_EQ(AudioFileDescription::label(dir / "memo.wav").detail, "Uncompressed, lossless, 44.1 kHz mono");
    EXPECT_EQ(AudioFileDescription::label(dir / "surround.flac").detail, "FLAC, 48 kHz 6 channels");

    const auto pdf = RecordingFileFacts::probe(dir / "notes.PDF");
    EXPECT_EQ(pdf.contents, Contents::notAudio());
    // A file that is not audio still reports its size.
    EXPECT_EQ(pdf.sizeBytes, 15);
    EXPECT_EQ(RecordingFileFacts::formatText(pdf.contents, "PDF"), "Not an audio file (.pdf)");
    EXPECT_EQ(AudioFileDescription::label(dir / "notes.PDF").title, "Recording file (.pdf)");

    const auto memo = RecordingFileFacts::probe(dir / "memo.wav");
    // A 44-byte WAV header, then 4410 mono samples of 2 bytes each: 8864 bytes.
    EXPECT_EQ(memo.sizeBytes, 44 + 4410 * 2);
    std::filesystem::remove(dir / "memo.wav");
    // The same path is probed again after deletion, so an answer remembered from the first probe
    // would fail here. The size is absent, not 0, which would read as an empty file.
    const auto gone = RecordingFileFacts::probe(dir / "memo.wav");
    EXPECT_EQ(gone.contents, Contents::missing());
    EXPECT_FALSE(gone.sizeBytes.has_value());
    EXPECT_EQ(RecordingFileFacts::formatText(gone.contents, "wav"), "Not found on this device");
}

TEST(AudioFileDescription, FactsHashAndCompareAllFields) {
    const Facts a{44100, 2, fourCharCode("aac ")};
    std::hash<Facts> hash;
    EXPECT_EQ(hash(a), hash(Facts{44100, 2, fourCharCode("aac ")}));
    // Each variant differs from the first in exactly one field, so leaving that field out of the
    // comparison or the hash makes its case fail.
    for (const Facts& other : {Facts{48000, 2, fourCharCode("aac ")}, Facts{44100, 1, fourCharCode("aac ")},
                               Facts{44100, 2, fourCharCode("lpcm")}}) {
        EXPECT_NE(a, other);
        // Unequal values may share a hash by the rules of std::hash, so this holds for these
        // particular values and is no general guarantee.
        EXPECT_NE(hash(a), hash(other));
    }
}

} // namespace
} // namespace nembit
