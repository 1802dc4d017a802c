/*
 * Checks two separate things about the quality note: which kind make chooses for a given state,
 * and the exact words that text gives for a kind. The choice is tested through make with a local
 * callback that supplies the stored wording. The words are mostly tested on notes filled in by
 * hand, so no state has to be found that leads to them.
 */
#include "transcription/TranscriptionQualityNote.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace nembit {
namespace {

using Note = TranscriptionQualityNote;
using Kind = TranscriptionQualityNote::Kind;

// Goes round make, so a text test can pair a kind with a fraction that no real download would
// report.
Note of(Kind kind, double fraction = 0) {
    Note note;
    note.kind = kind;
    note.fraction = fraction;
    return note;
}

// Puts both arguments into the sentence, so comparing the text also proves which byte count and
// which flag make handed to the callback.
std::string stored(std::int64_t bytes, bool again) {
    return "The accurate model is on this computer, using " + std::to_string(bytes) + " bytes." +
           (again ? " It downloads again if removed." : "");
}

TEST(TranscriptionQualityNote, FirstRuleThatAppliesWins) {
    using enum TranscriptionQuality;
    struct Case {
        const char* name;
        std::optional<double> progress;
        std::optional<std::string> problem;
        std::size_t offered;
        TranscriptionQuality quality;
        bool accurateStored;
        Kind kind;
    };
    // Rows stand in order of precedence, and the early ones also meet later rules. The first has
    // progress, a problem and a stored model at once, yet only the progress may decide.
    for (const auto& c : std::initializer_list<Case>{
             {"progress over problem", 0.5, std::string("broke"), 2, accurate, true, Kind::downloading},
             {"problem", std::nullopt, std::string("broke"), 2, accurate, true, Kind::problem},
             {"only fast even with a model stored", std::nullopt, std::nullopt, 1, fast, true, Kind::onlyFast},
             {"stored", std::nullopt, std::nullopt, 2, fast, true, Kind::stored},
             {"will download", std::nullopt, std::nullopt, 2, accurate, false, Kind::willDownload},
             {"none", std::nullopt, std::nullopt, 2, fast, false, Kind::none},
         }) {
        EXPECT_EQ(Note::make(c.progress, c.problem, c.offered, c.quality, c.accurateStored, 42, stored).kind, c.kind)
            << c.name;
    }
    EXPECT_EQ(Note::make(std::nullopt, std::nullopt, 2, fast, true, 42, stored).text(), stored(42, false));
    // The flag is true here because the accurate model is the chosen quality; with fast chosen,
    // the line above expects false.
    EXPECT_EQ(Note::make(std::nullopt, std::nullopt, 2, accurate, true, 42, stored).text(), stored(42, true));
    EXPECT_EQ(Note{}.text(), std::nullopt);
    EXPECT_TRUE(Note::make(std::nullopt, std::nullopt, 2, accurate, false, 0, stored).isWarning());
}

TEST(TranscriptionQualityNote, Texts) {
    // The percentage is cut, not rounded: 99.9 shows as 99, so 100% does not appear while
    // something is left to load.
    EXPECT_EQ(of(Kind::downloading, 0.999).text(), "Downloading, 99%. This happens once.");
    EXPECT_EQ(of(Kind::onlyFast).text(), "This computer cannot run the larger model, so nembit uses the fast one.");
    EXPECT_EQ(of(Kind::willDownload).text(),
              "About 630 MB downloads the first time you record. Wi-Fi is a good idea.");
    EXPECT_EQ(Note::downloadProblem(TranscriptionQuality::accurate, "The network went away."),
              "Could not download the accurate model: The network went away. nembit will try again next time you "
              "record.");
    EXPECT_EQ(Note::deleteProblem("Busy."), "Could not delete the accurate model: Busy.");
}

TEST(TranscriptionQualityNote, FractionsThatAreNoPercentageStayInRange) {
    // Converting a NaN or a double beyond the integer's range to an integer is undefined in C++,
    // so the fraction has to be brought into range before the conversion. NaN counts as 0.
    const std::pair<double, const char*> cases[] = {
        {std::nan(""), "Downloading, 0%. This happens once."},
        {std::numeric_limits<double>::infinity(), "Downloading, 100%. This happens once."},
        {-std::numeric_limits<double>::infinity(), "Downloading, 0%. This happens once."},
        {1e300, "Downloading, 100%. This happens once."},
        {-0.5, "Downloading, 0%. This happens once."},
    };
    for (const auto& [fraction, text] : cases) EXPECT_EQ(of(Kind::downloading, fraction).text(), text) << fraction;
}

} // namespace
} // namespace nembit
