/*
 * Compares whole results of removeFillers: fillers go in any case but only as whole words, so
 * "umbrella" stays, and the blanks and commas left behind are tidied up.
 */
#include "transcription/DictationCleanup.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

TEST(DictationCleanupTest, RemovesFillersAsWholeWords) {
    const std::pair<const char*, const char*> cases[] = {
        {"Um, I mean we should, you know, ship it .", "we should, ship it."},
        {"UH so ERM it is Kind Of done", "so it is done"},
        {"the umbrella is sort of uhm, mine", "the umbrella is uhm, mine"},
        {"  hello   there  !  ", "hello there!"},
        {"I meant it", "I meant it"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(DictationCleanup::removeFillers(in), out) << in;
}

} // namespace
} // namespace nembit
