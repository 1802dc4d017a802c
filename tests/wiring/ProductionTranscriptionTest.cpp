/*
 * Runs the cleanup over a folder with three files: an old one and a fresh one that share a name
 * prefix, and an old one without it. Only the first may go, so both name and age have to count.
 */
#include "wiring/ProductionTranscription.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>

namespace nembit {
namespace {

namespace fs = std::filesystem;

// Gives the file's time in whole seconds since the Unix epoch, converted from the file clock,
// whose own epoch may differ.
double writtenAt(const fs::path& file) {
    return double(std::chrono::duration_cast<std::chrono::seconds>(
                      std::chrono::file_clock::to_sys(fs::last_write_time(file)).time_since_epoch())
                      .count());
}

TEST(ProductionTranscription, LeftoversOfAnEarlierRunGoAndRunningOnesStay) {
    test::TempDir dir;
    test::writeFile(dir / "nembit-transcribe-OLD-abc123.framed", "body");
    test::writeFile(dir / "nembit-transcribe-NEW-def456.m4a", "audio");
    test::writeFile(dir / "someone-else.txt", "keep");
    // Puts the fresh file at about 60 seconds old and the one set back two hours at about 7,260.
    const double now = writtenAt(dir / "nembit-transcribe-NEW-def456.m4a") + 60;
    fs::last_write_time(dir / "nembit-transcribe-OLD-abc123.framed",
                        fs::last_write_time(dir / "nembit-transcribe-OLD-abc123.framed") - std::chrono::hours(2));
    // As old as the file that goes, so only its name can keep it.
    fs::last_write_time(dir / "someone-else.txt", fs::last_write_time(dir / "someone-else.txt") - std::chrono::hours(2));

    removeLeftoverTranscriptionFiles(dir.path(), now);
    EXPECT_FALSE(fs::exists(dir / "nembit-transcribe-OLD-abc123.framed"));
    EXPECT_TRUE(fs::exists(dir / "nembit-transcribe-NEW-def456.m4a"));
    EXPECT_TRUE(fs::exists(dir / "someone-else.txt"));
    removeLeftoverTranscriptionFiles(dir / "missing", now); // no folder yet: nothing to do
}

} // namespace
} // namespace nembit
