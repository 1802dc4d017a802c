/*
 * Checks which action a recording's preview leads to, given what is playing and where the audio
 * can be found, and the messages shown when there is none to play. The title is placed in those
 * messages exactly as given.
 */
#include "outputs/FeedPreview.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

TEST(FeedPreviewTest, DecidesByPlayingPreviewThenLocalAudioThenArchive) {
    const Uuid self = Uuid::random();
    const Uuid other = Uuid::random();
    const std::string gone =
        "The audio for \u201CStandup\u201D is not on this computer any more. Its note, summary and transcript are still here.";
    struct Case {
        std::optional<Uuid> playing;
        bool local;
        bool archived;
        PreviewAction expected;
    };
    // The first rule that applies wins. A recording that is itself playing stops, even with no
    // audio left; local audio comes before the archive, so a row with both plays. Another
    // recording playing gives the same result as none.
    const Case cases[] = {
        {self, false, false, PreviewAction::stop()},
        {self, true, true, PreviewAction::stop()},
        {std::nullopt, true, false, PreviewAction::play()},
        {std::nullopt, true, true, PreviewAction::play()},
        {std::nullopt, false, true, PreviewAction::download()},
        {std::nullopt, false, false, PreviewAction::refuse(gone)},
        {other, true, false, PreviewAction::play()},
        {other, false, true, PreviewAction::download()},
        {other, false, false, PreviewAction::refuse(gone)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FeedPreview::action(self, c.playing, "Standup", c.local, c.archived), c.expected)
            << c.local << c.archived;
}

TEST(FeedPreviewTest, TitlesGoBetweenTheMarksUnchanged) {
    EXPECT_EQ(FeedPreview::action(Uuid::random(), std::nullopt, "", false, false).message,
              "The audio for \u201C\u201D is not on this computer any more. Its note, summary and transcript are still here.");
    EXPECT_EQ(FeedPreview::downloadFailedMessage(" A "),
              "The audio for \u201C A \u201D could not be downloaded from your archive. Check the connection and try again.");
    // Equality covers both the kind and the message, so the table above also checks the refusal's
    // wording, and a refusal with no message still differs from a stop.
    EXPECT_NE(PreviewAction::refuse("a"), PreviewAction::refuse("b"));
    EXPECT_NE(PreviewAction::refuse(""), PreviewAction::stop());
    EXPECT_NE(PreviewAction::play(), PreviewAction::download());
}

} // namespace
} // namespace nembit
