/*
 * Checks the message shown after an import, built from one entry for each file. One file gets its
 * own sentence; several get a count followed by the problems, each under its file name. The kind
 * is the worst outcome among the files: failure before warning before success.
 */
#include "capture/ImportOutcome.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

// What went wrong after a file came in is a warning, not a failure; a file not imported, or not saved, is one.
TEST(ImportOutcome, TheToastNamesWhatCameInAndEachProblem) {
    using File = ImportOutcome::File;
    // At most three problems are named. With five among six files, the first three appear in file
    // order and the rest become "and 2 more". Files without a problem count as imported but are
    // not listed.
    const struct Case {
        const char* name;
        std::vector<File> files;
        Toast toast;
    } cases[] = {
        {"one imported", {{"Team call.mp3", "Team call", {}}}, {"Imported Team call.", Toast::Kind::success}},
        {"one refused",
         {{"notes.txt", {}, "The selected file does not contain readable audio."}},
         {"Could not import notes.txt. The selected file does not contain readable audio.", Toast::Kind::failure}},
        {"one imported, its delivery failed",
         {{"Retro.m4a", "Retro", "The notes were not sent to Teams: refused."}},
         {"Imported Retro. The notes were not sent to Teams: refused.", Toast::Kind::warning}},
        {"one imported but held in memory only",
         {{"Retro.m4a", "Retro", "Your library could not be saved.", true}},
         {"Imported Retro. Your library could not be saved.", Toast::Kind::failure}},
        {"all of several imported",
         {{"a.mp3", "a", {}}, {"b.mp3", "b", {}}, {"c.mp3", "c", {}}},
         {"Imported 3 files.", Toast::Kind::success}},
        {"several, all refused",
         {{"a.txt", {}, "No audio."}, {"b.txt", {}, "No audio."}},
         {"Imported 0 of 2 files. a.txt: No audio. b.txt: No audio.", Toast::Kind::failure}},
        {"as many problems as it names",
         {{"a.txt", {}, "No audio."}, {"b.mp3", "b", {}}, {"c.txt", {}, "No audio."}, {"d.m4a", "d", "Not sent."}},
         {"Imported 2 of 4 files. a.txt: No audio. c.txt: No audio. d.m4a: Not sent.", Toast::Kind::failure}},
        {"more problems than it names",
         {{"a.txt", {}, "No audio."}, {"b.txt", {}, "No audio."}, {"c.mp3", "c", {}}, {"d.txt", {}, "No audio."},
          {"e.txt", {}, "No audio."}, {"f.m4a", "f", "Not sent."}},
         {"Imported 2 of 6 files. a.txt: No audio. b.txt: No audio. d.txt: No audio. \u2026 and 2 more.",
          Toast::Kind::failure}},
        {"several imported, one with a warning",
         {{"a.mp3", "a", {}}, {"b.mp3", "b", "The transcript came back empty."}},
         {"Imported 2 files. b.mp3: The transcript came back empty.", Toast::Kind::warning}},
        {"several, one refused and one with a warning",
         {{"a.txt", {}, "No audio."}, {"b.mp3", "b", "The transcript came back empty."}},
         {"Imported 1 of 2 files. a.txt: No audio. b.mp3: The transcript came back empty.", Toast::Kind::failure}},
    };
    // The whole toast is compared, text and kind together, and the case name tells which row
    // failed.
    for (const Case& c : cases) EXPECT_EQ(ImportOutcome{c.files}.toast(), c.toast) << c.name;
}

} // namespace
} // namespace nembit
