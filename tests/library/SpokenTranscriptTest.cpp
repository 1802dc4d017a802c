/*
 * Checks that a recording can still give its words as spoken after its text was translated. Each
 * row fills the segments, the transcript and the kept original of one recording, then asks for the
 * spoken segments and the spoken transcript. Without an original both views return the recording's
 * own values; with one, kept texts replace the translated ones.
 */
#include "library/AudioRecordingSession.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

// The id must parse, since the result is dereferenced unchecked. Tag and date are the same for
// each segment so the test can see them survive the change of text.
SpeakerSegment segment(const char* id, const char* text) {
    return SpeakerSegment::make(*Uuid::parse(id), "Ana", std::nullopt, 0, 1, text, true, "tag", Date{5});
}

// These strings serve both as segment ids and as keys of the kept texts, which is how a segment is
// matched to its original words.
constexpr const char* kA = "AAAAAAAA-0000-0000-0000-000000000001";
constexpr const char* kB = "AAAAAAAA-0000-0000-0000-000000000002";

TEST(SpokenTranscript, ViewsGiveTheWordsAsSpoken) {
    struct Case {
        const char* name;
        std::optional<std::vector<SpeakerSegment>> segments;
        std::optional<std::string> transcript;
        std::optional<OriginalTranscript> original;
        std::optional<std::vector<std::string>> spokenTexts;
        std::optional<std::string> spokenTranscript;
    };
    // An absent list and an empty one differ. In the mixed row kA has a kept text and gives
    // "Hola", kB has none and keeps "Added", and the two join as "Hola Added". With an empty list
    // the transcript falls back to the kept "Hola".
    const Case cases[] = {
        {"untranslated gives its own values", std::vector{segment(kA, "Hola")}, "Hola", std::nullopt,
         std::vector<std::string>{"Hola"}, "Hola"},
        {"untranslated with nothing stays absent", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         std::nullopt},
        {"translated with kept and new segments", std::vector{segment(kA, "Hello"), segment(kB, "Added")},
         "Hello Added", OriginalTranscript{"English", "Hola", {{kA, "Hola"}}},
         std::vector<std::string>{"Hola", "Added"}, "Hola Added"},
        {"translated without segments uses the kept text", std::nullopt, "Hello",
         OriginalTranscript{"English", "Hola", {}}, std::nullopt, "Hola"},
        {"translated without segments or kept text", std::nullopt, "Hello", OriginalTranscript{"English", std::nullopt, {}},
         std::nullopt, std::nullopt},
        {"all segments removed after translating", std::vector<SpeakerSegment>{}, "Hello",
         OriginalTranscript{"English", "Hola", {{kA, "Hola"}}}, std::vector<std::string>{}, "Hola"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AudioRecordingSession r;
        r.speakerSegments = c.segments;
        r.transcriptText = c.transcript;
        r.originalTranscript = c.original;
        const auto spoken = r.spokenSegments();
        // Must stop the test on a mismatch, because the expected texts are dereferenced below.
        ASSERT_EQ(spoken.has_value(), c.spokenTexts.has_value());
        if (spoken) {
            std::vector<std::string> texts;
            for (const auto& s : *spoken) {
                texts.push_back(s.text);
                EXPECT_EQ(s.importanceTag, "tag");
                EXPECT_EQ(s.updatedAt, Date{5});
            }
            EXPECT_EQ(texts, *c.spokenTexts);
        }
        EXPECT_EQ(r.spokenTranscriptText(), c.spokenTranscript);
    }
}

} // namespace
} // namespace nembit
