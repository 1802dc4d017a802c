#include "base/Clock.h"
#include "library/AudioFileImporter.h"
#include "support/AudioFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace nembit {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path());
    return out;
}

class AudioFileImporterCopy : public ::testing::Test {
protected:
    test::TempDir dir;
    fs::path recordings = dir / "Documents/Recordings";
    FakeClock clock{Date::fromUnixSeconds(1760000000.75)};
};

TEST_F(AudioFileImporterCopy, EveryCommonFormatIsCopiedAndMeasured) {
    struct Case {
        const char* file;
        const char* codec;
        int rate, channels;
    } cases[] = {
        {"Team call.m4a", "-c:a aac -b:a 64k", 44100, 2}, {"Standup.mp3", "-c:a libmp3lame", 44100, 2},
        {"Memo.wav", "-c:a pcm_s16le", 48000, 1},         {"Board.aiff", "-c:a pcm_s16be", 22050, 2},
        {"Lecture.flac", "-c:a flac", 16000, 1},          {"Voice.ogg", "-c:a libopus", 48000, 1},
        {"Interview.opus", "-c:a libopus", 48000, 2},
    };
    for (const auto& c : cases) {
        const fs::path source = dir / "outside" / c.file;
        test::writeToneWithFfmpeg(source, c.rate, c.channels, 3.0, c.codec);
        const auto prepared = AudioFileImporter::prepareCopy(source, recordings, clock);
        const std::string name = prepared.copy.filename().string();
        EXPECT_EQ(prepared.copy.parent_path(), recordings) << c.file;
        EXPECT_EQ(name.rfind("Import_1760000000_", 0), 0u) << name;
        EXPECT_EQ(prepared.copy.extension(), source.extension()) << name;
        EXPECT_EQ(name.size(), std::string("Import_1760000000_ABCDEF").size() + source.extension().string().size());
        EXPECT_EQ(test::readFile(prepared.copy), test::readFile(source)) << c.file;
        EXPECT_NEAR(prepared.duration, 3.0, 0.08) << c.file;
        EXPECT_EQ(prepared.fileSizeBytes, static_cast<std::int64_t>(fs::file_size(source)));
        ASSERT_TRUE(prepared.waveform) << c.file;
        EXPECT_EQ(prepared.waveform->size(), 36u);
        EXPECT_EQ(prepared.title, source.stem().string());
    }
}

TEST_F(AudioFileImporterCopy, TitleAndExtensionComeFromTheName) {
    struct Case {
        const char* path;
        const char* title;
        const char* extension;
    } cases[] = {
        {"/x/Team call.mp3", "Team call", "mp3"},
        {"/x/Recording", "Recording", "m4a"},
        {"/x/   .WAV", "Imported audio", "WAV"},
        {"/x/ \n Weekly sync \t.M4A", "Weekly sync", "M4A"},
        {"/x/a.b.flac", "a.b", "flac"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AudioFileImporter::titleFor(c.path), c.title) << c.path;
        EXPECT_EQ(AudioFileImporter::extensionFor(c.path), c.extension) << c.path;
    }
}

TEST_F(AudioFileImporterCopy, FailuresCarryTheirSentenceAndLeaveNoCopy) {
    test::writeFile(dir / "outside/notes.wav", "this is not audio at all");
    test::writeFile(dir / "outside/empty.m4a", "");
    test::writeFile(dir / "outside/locked.mp3", "ID3");
    ::chmod((dir / "outside/locked.mp3").c_str(), 0);
    fs::create_directories(dir / "outside/folder.wav");
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* file;
        AudioFileImportFailure failure;
        const char* sentence;
    } cases[] = {
        {"notes.wav", AudioFileImportFailure::unsupportedAudio, "The selected file does not contain readable audio."},
        {"empty.m4a", AudioFileImportFailure::unsupportedAudio, "The selected file does not contain readable audio."},
        {"missing.mp3", AudioFileImportFailure::unreadableFile, "Could not access the selected audio file."},
        {"folder.wav", AudioFileImportFailure::unreadableFile, "Could not access the selected audio file."},
        {"locked.mp3", root ? AudioFileImportFailure::unsupportedAudio : AudioFileImportFailure::unreadableFile,
         root ? "The selected file does not contain readable audio." : "Could not access the selected audio file."},
    };
    for (const auto& c : cases) {
        try {
            AudioFileImporter::prepareCopy(dir / "outside" / c.file, recordings, clock);
            ADD_FAILURE() << c.file << " was imported";
        } catch (const AudioFileImportError& e) {
            EXPECT_EQ(e.which(), c.failure) << c.file;
            EXPECT_STREQ(e.what(), c.sentence) << c.file;
        }
        EXPECT_TRUE(filesIn(recordings).empty()) << c.file;
    }
}

TEST_F(AudioFileImporterCopy, AnExistingFileIsNeverReplaced) {
    const fs::path source = dir / "outside/Call.wav";
    test::writeWav(source, test::sineSamples(16000, 16000, 1, 0.5), 16000, 1);
    const Uuid taken = *Uuid::parse("ABCDEF01-0000-4000-8000-000000000000");
    const Uuid free = *Uuid::parse("123456AA-0000-4000-8000-000000000000");
    const fs::path existing = recordings / "Import_1760000000_ABCDEF.wav";
    test::writeFile(existing, "someone else's audio");
    int draws = 0;
    const auto prepared =
        AudioFileImporter::prepareCopy(source, recordings, clock, [&] { return draws++ < 2 ? taken : free; });
    EXPECT_EQ(prepared.copy, recordings / "Import_1760000000_123456.wav");
    EXPECT_EQ(test::readFile(existing), "someone else's audio");
    EXPECT_EQ(test::readFile(prepared.copy), test::readFile(source));

    // A Recordings "folder" that is a file cannot be made: the file system's error, nothing touched.
    test::writeFile(dir / "blocked/Recordings", "x");
    EXPECT_THROW(AudioFileImporter::prepareCopy(source, dir / "blocked/Recordings", clock), Error);
    EXPECT_EQ(test::readFile(dir / "blocked/Recordings"), "x");
}

} // namespace
} // namespace nembit
