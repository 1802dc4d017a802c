#include "outputs/RecordingExport.h"

#include "base/Error.h"
#include "support/ExportFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace nembit {
namespace {

TEST(RecordingExportTest, EveryFormatIsWrittenUnderItsNameAndReadsBack) {
    const AudioRecordingSession r = test::exportFixture();
    test::TempDir dir;
    for (ExportFormat format : RecordingExport::formats()) {
        const std::string name = RecordingExport::fileName(r, format);
        EXPECT_EQ(name, "Q3-Planning-Budget-Review." + std::string(RecordingExport::extension(format)));
        RecordingExport::write(r, format, dir / name);
        const std::string back = test::readFile(dir / name);
        switch (format) {
            case ExportFormat::json: EXPECT_EQ(nlohmann::json::parse(back)["title"], r.title); break;
            case ExportFormat::pdf: EXPECT_EQ(back.rfind("%PDF-", 0), 0u); break;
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
    test::writeFile(dir / "a.srt", "before");
    EXPECT_THROW(RecordingExport::write(r, ExportFormat::srt, dir / "a.srt"), Error);
    EXPECT_EQ(test::readFile(dir / "a.srt"), "before");
}

} // namespace
} // namespace nembit
