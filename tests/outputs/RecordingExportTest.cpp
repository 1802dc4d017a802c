/*
 * Writes recordings to disk in each export format and reads them back, then turns to what happens
 * around the write: a failed export, names near the length limit and a full disk. Beyond the
 * content, the tests hold that an export either completes or leaves the folder as it was, with no
 * temporary files. Audio is copied by a separate call and is held to the same rule.
 */
#include "outputs/RecordingExport.h"

#include "base/Error.h"
#include "outputs/ExportFileName.h"
#include "support/ExportFixtures.h"
#include "support/FullDisk.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace nembit {
namespace {

TEST(RecordingExportTest, EveryFormatIsWrittenUnderItsNameAndReadsBack) {
    const AudioRecordingSession r = test::exportFixture();
    test::TempDir dir;
    // The loop takes its formats from the exporter's own list, so a format added there is named
    // and written here at once; its content needs a new case in the switch.
    for (ExportFormat format : RecordingExport::formats()) {
        const std::string name = RecordingExport::fileName(r, format);
        // The colon with its blank, and the slash, each become a single dash, so the name has
        // neither a path separator nor doubled dashes.
        EXPECT_EQ(name, "Q3-Planning-Budget-Review." + std::string(RecordingExport::extension(format)));
        RecordingExport::write(r, format, dir / name);
        const std::string back = test::readFile(dir / name);
        switch (format) {
            case ExportFormat::json: EXPECT_EQ(nlohmann::json::parse(back)["title"], r.title); break;
            case ExportFormat::pdf: EXPECT_EQ(back.rfind("%PDF-", 0), 0u); break;
            // The two subtitle formats differ in small ways: SRT numbers its cues and puts a comma
            // before the milliseconds, while WebVTT has a header line and a point.
            case ExportFormat::srt: EXPECT_EQ(back, "1\n00:00:00,000 --> 00:00:00,400\nLet us\n\n"); break;
            case ExportFormat::webVTT: EXPECT_EQ(back, "WEBVTT\n\n00:00:00.000 --> 00:00:00.400\nLet us\n\n"); break;
            case ExportFormat::markdown: EXPECT_EQ(back.rfind("# Q3 Planning", 0), 0u); break;
            case ExportFormat::plainText: EXPECT_EQ(back.rfind("Q3 Planning", 0), 0u); break;
        }
    }
}

TEST(RecordingExportTest, AFailedExportLeavesTheFileThereUntouched) {
    AudioRecordingSession r = test::bareRecording();
    test::TempDir dir;
    // The older file is there to show truncation: opening the target before the export is known to
    // succeed would leave it empty.
    test::writeFile(dir / "a.srt", "before");
    EXPECT_THROW(RecordingExport::write(r, ExportFormat::srt, dir / "a.srt"), Error);
    EXPECT_EQ(test::readFile(dir / "a.srt"), "before");
}

// Long titles in scripts of many bytes a character give names near the file
// system's limit; the temporary names written on the way must fit too.
TEST(RecordingExportTest, LongTitlesInAnyScriptAreExportedAndTheirAudioCopied) {
    // Letters of these scripts take three bytes each in UTF-8, so a title of modest length already
    // fills a name.
    const std::string titles[] = {
        "राष्ट्रीय स्वास्थ्य मिशन की त्रैमासिक प्रगति समीक्षा में क्षेत्रीय स्वास्थ्य लक्ष्यों पर",
        "ค่าใช้จ่ายด้านโครงสร้างพื้นฐานของสำนักงานใหญ่ในไตรมาสที่สามและแผนงบประมาณปีหน้า",
        "மாவட்ட சுகாதார திட்டத்தின் காலாண்டு முன்னேற்ற மதிப்பாய்வு கூட்டத்தில் இலக்குகள் விவாதம்",
    };
    test::TempDir dir;
    test::writeFile(dir / "audio.m4a", std::string(100000, 'a'));
    for (const std::string& title : titles) {
        AudioRecordingSession r = test::exportFixture();
        r.title = title;
        // A new folder for each title keeps the count of files at the end exact.
        test::TempDir out;
        for (ExportFormat format : RecordingExport::formats()) {
            const std::string name = RecordingExport::fileName(r, format);
            // Guards the test itself. Common file systems allow 255 bytes a name, so over 210
            // leaves fewer than 45 for anything a temporary name adds; a shorter name would prove
            // nothing.
            EXPECT_GT(name.size(), 210u) << "a name near the limit";
            EXPECT_NO_THROW(RecordingExport::write(r, format, out / name)) << name;
            EXPECT_TRUE(std::filesystem::is_regular_file(out / name)) << name;
        }
        const std::string audio = ExportFileName::withExtension(r, "m4a");
        EXPECT_NO_THROW(RecordingExport::copyAudio(dir / "audio.m4a", out / audio)) << audio;
        EXPECT_EQ(test::readFile(out / audio), std::string(100000, 'a'));
        // Nothing but the exports is left behind.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out.path()), std::filesystem::directory_iterator()),
                  std::ptrdiff_t(RecordingExport::formats().size() + 1));
    }
}

TEST(RecordingExportTest, AFullDiskIsNamedAsSuch) {
    test::TempDir dir;
    test::writeFile(dir / "audio.m4a", std::string(1 << 20, 'a'));
    std::filesystem::create_directories(dir / "disk");
    // The body makes no assertions but gathers each outcome in one string, which comes back as an
    // optional and is empty where no full disk can be made. A success would show up as "exported;"
    // or "copied;".
    const auto said = test::onFullDisk(dir / "disk", [&] {
        std::string out;
        try {
            RecordingExport::write(test::exportFixture(), ExportFormat::markdown, dir / "disk" / "notes.md");
            out += "exported;";
        } catch (const Error& e) {
            out += std::string(e.what()) + ";";
        }
        try {
            RecordingExport::copyAudio(dir / "audio.m4a", dir / "disk" / "audio.m4a");
            out += "copied;";
        } catch (const Error& e) {
            out += std::string(e.what()) + ";";
        }
        // Neither left a temporary file beside the filler.
        out += std::to_string(std::distance(std::filesystem::directory_iterator(dir / "disk"),
                                            std::filesystem::directory_iterator()));
        return out;
    });
    if (!said) GTEST_SKIP() << "no mount namespace here to make a full disk in";
    // The write names its file and the copy gives the bare reason. The final 1 is the filler alone
    // in the folder.
    EXPECT_EQ(*said, "Could not save notes.md: the disk is full.;the disk is full.;1");
}

} // namespace
} // namespace nembit
