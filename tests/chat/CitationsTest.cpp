/*
 * Checks how citation tokens in an AI answer become links to moments in recordings, and how links
 * are treated in questions and read back from addresses. An answer first goes through resolve,
 * which sorts its tokens into resolved and refused against a list of sources; that reading and the
 * same answer then go to displayText, which links what was resolved. Questions take a separate
 * path, where the user's own web and recording links are kept. Tests on the time format, the
 * recording link and the note under an answer cover the pieces these paths rely on.
 */
#include "chat/Citations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace nembit {
namespace {

using Refusal = Citations::Refusal;

const Uuid kFirst = *Uuid::parse("11111111-2222-4333-8444-555555555555");
// Written in upper case on purpose of comparison: a link further down spells the same id in lower
// case and must read back as equal.
const Uuid kSecond = *Uuid::parse("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");

// R1: 30 minutes with timing; R2: an hour and a half without timing.
std::vector<Citations::Source> twoSources() {
    // The lengths set the limits used below: 1800 seconds makes 30:00 the last valid moment of R1.
    // R2 is long enough for 1:00, so a refusal there comes from its missing timing and not from
    // its length.
    return {{kFirst, "R1", 1800, true}, {kSecond, "R2", 5400, false}};
}

// One answer with the tokens expected from it, in order of appearance. The token text is kept
// exactly as written, spaces and line breaks included, and a resolved one adds the recording and
// the seconds.
struct Case {
    std::string answer;
    std::vector<Citations::Resolved> resolved;
    std::vector<Citations::Refused> refused;
};

TEST(CitationsTest, ResolvesEachTokenAgainstTheMaterial) {
    // Times convert as minutes times 60 plus seconds, so 12:04 gives 724. The rows also fix the
    // order of the checks: the handle comes first, then the time, then whether the source has
    // timing. That is why [R2 @ later] is refused for its time although R2 has no citable moments.
    // Text that does not have the shape of a token, such as a lower-case handle, a four-digit one
    // or a missing @, lands in neither list and so never reaches the counts.
    const std::vector<Case> cases{
        // Good citations, spacing and line breaks inside the token allowed.
        {"Agreed at [R1 @ 12:04] and again [R1@0:05] and [ R1 @  1:00  ].",
         {{"[R1 @ 12:04]", kFirst, 724}, {"[R1@0:05]", kFirst, 5}, {"[ R1 @  1:00  ]", kFirst, 60}},
         {}},
        {"[\nR1\n@\n12:04 ]", {{"[\nR1\n@\n12:04 ]", kFirst, 724}}, {}},
        // Both ends of the recording hold; one second more does not.
        {"[R1 @ 0:00] [R1 @ 30:00] [R1 @ 30:01]",
         {{"[R1 @ 0:00]", kFirst, 0}, {"[R1 @ 30:00]", kFirst, 1800}},
         {{"[R1 @ 30:01]", Refusal::outsideRecording}}},
        {"[R1 @ -0:05]", {}, {{"[R1 @ -0:05]", Refusal::outsideRecording}}},
        // Outside the material.
        {"[R3 @ 1:00]", {}, {{"[R3 @ 1:00]", Refusal::unknownHandle}}},
        {"[@ 1:00] needs exactly one source", {}, {{"[@ 1:00]", Refusal::unknownHandle}}},
        // Malformed times.
        {"[R1 @ soon] [R1 @ 1000:00] [R1 @ 24:00:00] [R1 @ 12:4] [R1 @ 0:60] [R1 @ 12 : 04] [R1 @ 12:04.5]",
         {},
         {{"[R1 @ soon]", Refusal::unreadableTime},
          {"[R1 @ 1000:00]", Refusal::unreadableTime},
          {"[R1 @ 24:00:00]", Refusal::unreadableTime},
          {"[R1 @ 12:4]", Refusal::unreadableTime},
          {"[R1 @ 0:60]", Refusal::unreadableTime},
          {"[R1 @ 12 : 04]", Refusal::unreadableTime},
          {"[R1 @ 12:04.5]", Refusal::unreadableTime}}},
        // A recording without timing refuses any moment, even one inside it;
        // an unknown handle is named before an unreadable time.
        {"[R2 @ 1:00] [R2 @ later] [R9 @ later]",
         {},
         {{"[R2 @ 1:00]", Refusal::noCitableMoments},
          {"[R2 @ later]", Refusal::unreadableTime},
          {"[R9 @ later]", Refusal::unknownHandle}}},
        // Not tokens at all: nothing counted.
        {"[r1 @ 12:04] [R1000 @ 1:00] [R1 12:04] [R1 @ 1234567890123456789012345] [R1 @ 12\n:04]", {}, {}},
        {"The same moment twice: [R1 @ 1:00], [R1 @ 1:00].",
         {{"[R1 @ 1:00]", kFirst, 60}, {"[R1 @ 1:00]", kFirst, 60}},
         {}},
    };
    for (const Case& c : cases) {
        const auto reading = Citations::resolve(c.answer, twoSources());
        // Compares the whole lists, so a surplus token, a lost one or a changed order fails too.
        EXPECT_EQ(reading.resolved, c.resolved) << c.answer;
        EXPECT_EQ(reading.refused, c.refused) << c.answer;
    }
}

TEST(CitationsTest, ALoneSourceTakesTokensWithoutAHandleAndLongMeetingsReadHours) {
    // With one source a token may leave out its handle; with the two sources above the same form
    // is refused as unknown. The length of 7200 seconds allows 1:02:03, which is 3600 + 120 + 3 =
    // 3723. A time of 23:59:59 can be read but lies beyond the end, whereas 24:00:00 cannot be
    // read at all.
    const std::vector<Citations::Source> meeting{{kFirst, "R1", 2 * 3600, true}};
    const auto reading = Citations::resolve("[@ 12:04] [@ 1:02:03] [R1 @ 23:59:59] [R2 @ 0:01]", meeting);
    EXPECT_EQ(reading.resolved, (std::vector<Citations::Resolved>{{"[@ 12:04]", kFirst, 724},
                                                                   {"[@ 1:02:03]", kFirst, 3723}}));
    EXPECT_EQ(reading.refused, (std::vector<Citations::Refused>{{"[R1 @ 23:59:59]", Refusal::outsideRecording},
                                                                 {"[R2 @ 0:01]", Refusal::unknownHandle}}));
}

TEST(CitationsTest, ALengthThatIsNoNumberHoldsNoMoment) {
    // Comparisons with NaN are false, so a plain test for seconds greater than the length would
    // let any moment through. Both lengths must lead to a refusal even for a time as early as
    // 0:10.
    for (double duration : {std::nan(""), -1.0}) {
        const auto reading = Citations::resolve("[R1 @ 0:10]", {{kFirst, "R1", duration, true}});
        EXPECT_TRUE(reading.resolved.empty()) << duration;
        EXPECT_EQ(reading.refused, (std::vector<Citations::Refused>{{"[R1 @ 0:10]", Refusal::outsideRecording}}));
    }
}

TEST(CitationsTest, TheNoteCountsEveryCitationAndNamesTheFirstRefusal) {
    const Citations::Resolved ok{"[R1 @ 0:01]", kFirst, 1};
    // No citations at all gives no note, which differs from a note that counts zero.
    EXPECT_EQ(Citations::uncheckedNote({}, {}), std::nullopt);
    EXPECT_EQ(Citations::uncheckedNote({ok}, {}), "1 citation.");
    EXPECT_EQ(Citations::uncheckedNote({ok, ok, ok, ok}, {}), "4 citations.");
    EXPECT_EQ(Citations::uncheckedNote({ok, ok}, {{"[R1 @ 99:00]", Refusal::outsideRecording}}),
              "3 citations, 1 could not be checked (points past the end of its recording).");
    // The total adds resolved and refused citations, here 0 + 2. The two refusals have different
    // reasons, and the first one is the one given.
    EXPECT_EQ(Citations::uncheckedNote({}, {{"[R7 @ 1:00]", Refusal::unknownHandle},
                                            {"[R1 @ x]", Refusal::unreadableTime}}),
              "2 citations, 2 could not be checked (named a recording that was not in the material).");
}

TEST(CitationsTest, OnlyCheckedCitationsAreDrawnAsLinks) {
    // Mixes two good tokens, a handle that is not in the list, a moment past the end (99:00 is
    // 5940 seconds against 1800), and two web links that come from the AI.
    const std::string answer =
        "**Budget** was agreed [R1 @ 12:04]; see [the deck](https://evil.example/x) or <https://evil.example/y>. "
        "Also [R3 @ 1:00] and [R1 @ 99:00], then *again* [R1 @ 12:04].";
    // The reading must come from the same answer that is drawn below, because displayText gets
    // both and matches them up.
    const auto reading = Citations::resolve(answer, twoSources());
    ASSERT_EQ(reading.resolved.size(), 2u);
    ASSERT_EQ(reading.refused.size(), 2u);

    const StyledText drawn = Citations::displayText(answer, reading, true);
    const std::string link = "nembit://recording/11111111-2222-4333-8444-555555555555?t=724";
    std::vector<std::pair<std::string, std::string>> linked;
    // Each run covers the bytes from start up to, but not including, end in the drawn text, so the
    // substring is exactly what a reader sees linked.
    for (const auto& run : drawn.runs)
        if (!run.link.empty()) linked.emplace_back(drawn.text.substr(run.start, run.end - run.start), run.link);
    EXPECT_EQ(linked, (std::vector<std::pair<std::string, std::string>>{{"[R1 @ 12:04]", link},
                                                                          {"[R1 @ 12:04]", link}}));
    // The AI's own links are plain text; styling stays.
    EXPECT_NE(drawn.text.find("see the deck or https://evil.example/y."), std::string::npos) << drawn.text;
    bool strong = false;
    // Looks for a bold run that covers the word and nothing else, which shows that removing the
    // links left the other styling in place.
    for (const auto& run : drawn.runs)
        strong = strong || (run.strong && drawn.text.substr(run.start, run.end - run.start) == "Budget");
    EXPECT_TRUE(strong);

    // Unlinked, nothing links at all.
    for (const auto& run : Citations::displayText(answer, reading, false).runs) EXPECT_TRUE(run.link.empty());
}

TEST(CitationsTest, ALinkInsideStyledTextSplitsTheRun) {
    const std::string answer = "**said at [R1 @ 0:05] clearly**";
    const auto drawn = Citations::displayText(answer, Citations::resolve(answer, twoSources()), true);
    ASSERT_EQ(drawn.text, "said at [R1 @ 0:05] clearly");
    // The bold stretch is cut at bytes 8 and 19, around the eleven bytes of the token. All three
    // parts stay bold, and just the middle one has a link.
    ASSERT_EQ(drawn.runs.size(), 3u);
    EXPECT_TRUE(drawn.runs[0].strong && drawn.runs[0].link.empty());
    EXPECT_EQ(drawn.text.substr(drawn.runs[1].start, drawn.runs[1].end - drawn.runs[1].start), "[R1 @ 0:05]");
    EXPECT_TRUE(drawn.runs[1].strong);
    EXPECT_FALSE(drawn.runs[1].link.empty());
    EXPECT_TRUE(drawn.runs[2].strong && drawn.runs[2].link.empty());
}

TEST(CitationsTest, ThousandsOfCitationsAllLinkInOrder) {
    constexpr int kGroups = 5000;
    std::string answer;
    // Each group holds one token inside bold text and one in plain text, with different times, so
    // a link that slips to a neighbouring token shows up as a wrong address.
    for (int i = 0; i < kGroups; ++i) answer += "**w" + std::to_string(i) + " [R1 @ 0:05] v** and [R1 @ 0:06] ";
    const auto reading = Citations::resolve(answer, twoSources());
    ASSERT_EQ(reading.resolved.size(), std::size_t(2 * kGroups));
    const StyledText drawn = Citations::displayText(answer, reading, true);

    const std::string at5 = "nembit://recording/11111111-2222-4333-8444-555555555555?t=5";
    const std::string at6 = "nembit://recording/11111111-2222-4333-8444-555555555555?t=6";
    int linked = 0;
    std::size_t previousEnd = 0;
    for (const auto& run : drawn.runs) {
        // Runs must be sorted and must not overlap. This is checked before unlinked runs are
        // skipped, so it covers them as well.
        EXPECT_GE(run.start, previousEnd);
        previousEnd = run.end;
        if (run.link.empty()) continue;
        const std::string text = drawn.text.substr(run.start, run.end - run.start);
        // Inside the bold the link is bold; between groups it is plain.
        EXPECT_EQ(text, linked % 2 == 0 ? "[R1 @ 0:05]" : "[R1 @ 0:06]");
        EXPECT_EQ(run.link, linked % 2 == 0 ? at5 : at6);
        EXPECT_EQ(run.strong, linked % 2 == 0);
        ++linked;
    }
    EXPECT_EQ(linked, 2 * kGroups);
    // Each bold stretch is cut in three around its link.
    EXPECT_EQ(drawn.runs.size(), std::size_t(4 * kGroups));
}

// A question links what the user meant as a link, and nothing that could run
// or reach a file: each case gives the shown text and its (linked text, target) pairs.
TEST(CitationsTest, AQuestionLinksItsWebAddressesAndRecordingLinksOnly) {
    using Links = std::vector<std::pair<std::string, std::string>>;
    const std::string moment = "nembit://recording/11111111-2222-4333-8444-555555555555?t=7";
    // An empty list of links means the text must be shown without any link. Targets with other
    // schemes lose their link but keep their words.
    const struct {
        std::string question;
        std::string shown;
        Links links;
    } cases[] = {
        {"Is https://example.com/agenda still on?", "Is https://example.com/agenda still on?",
         {{"https://example.com/agenda", "https://example.com/agenda"}}},
        // Closing punctuation and an unmatched bracket end the address; a matched one is part of it.
        {"See (HTTP://example.com/a_(b)), then http://example.org.", "See (HTTP://example.com/a_(b)), then http://example.org.",
         {{"HTTP://example.com/a_(b)", "HTTP://example.com/a_(b)"}, {"http://example.org", "http://example.org"}}},
        {"Was [this](https://example.com/x) or [that moment](" + moment + ") agreed?",
         "Was this or that moment agreed?", {{"this", "https://example.com/x"}, {"that moment", moment}}},
        {"Try [this](javascript:void), [that](file:///etc/passwd) or <mailto:a@example.com>.",
         "Try this, that or mailto:a@example.com.", {}},
        // Not an address: no host, inside a word or code, already a link's words.
        {"https:// and xhttps://example.com and `https://example.com/code`",
         "https:// and xhttps://example.com and https://example.com/code", {}},
        {"**Read https://example.com/b** now", "Read https://example.com/b now",
         {{"https://example.com/b", "https://example.com/b"}}},
    };
    for (const auto& c : cases) {
        const StyledText drawn = Citations::questionText(c.question);
        EXPECT_EQ(drawn.text, c.shown) << c.question;
        Links linked;
        for (const auto& run : drawn.runs) {
            if (run.link.empty()) continue;
            linked.emplace_back(drawn.text.substr(run.start, run.end - run.start), run.link);
            // Links in a question are also underlined, in addition to having a target.
            EXPECT_TRUE(run.underline) << c.question;
        }
        EXPECT_EQ(linked, c.links) << c.question;
    }
    // Styling a link crosses stays on its part of the address.
    const StyledText bold = Citations::questionText("**Read https://example.com/b** now");
    // Goes over every run, so the address must stay bold together with the words before it.
    for (const auto& run : bold.runs) EXPECT_TRUE(run.strong) << bold.text.substr(run.start, run.end - run.start);

    // The scheme may be in any case, and a port, a query, a fragment or a user name may be
    // present.
    for (const std::string url : {"http://example.com", "HTTPS://example.com:8080/a?b#c", "https://user@example.com"})
        EXPECT_TRUE(Citations::isWebAddress(url)) << url;
    // A host is required: a user name or a port without one is not enough, and a space is refused.
    // A recording link is not a web address either, so questionText has to accept that kind by a
    // check of its own.
    for (const std::string url : {"https://", "https:///path", "https://@/x", "ftp://example.com", "https://a b.com",
                                  "javascript:alert(1)", "nembit://recording/x?t=1", "https://:80/"})
        EXPECT_FALSE(Citations::isWebAddress(url)) << url;
}

TEST(CitationsTest, RecordingLinksReadBackOnlyWhenWellFormed) {
    // The link holds whole seconds, rounded, so 724.5 becomes 725. The written times further down
    // are cut off instead. A moment that is not finite gives no link.
    const auto link = Citations::recordingLink(kFirst, 724.5);
    EXPECT_EQ(link, "nembit://recording/11111111-2222-4333-8444-555555555555?t=725");
    EXPECT_EQ(Citations::recordingLink(kFirst, std::numeric_limits<double>::infinity()), std::nullopt);

    const std::string id = "11111111-2222-4333-8444-555555555555";
    using Read = std::optional<std::pair<Uuid, double>>;
    // Scheme and host must match in lower case, while the id may be in either case. A slash before
    // the query, other parameters and fractions of a second are accepted. The value must be a
    // number from its first character on: %20 decodes to a space, so that row is refused.
    const std::vector<std::pair<std::string, Read>> cases{
        {"nembit://recording/" + id + "?t=90", std::pair{kFirst, 90.0}},
        {"nembit://recording/" + id + "/?x=1&t=90.5", std::pair{kFirst, 90.5}},
        {"nembit://recording/11111111-2222-4333-8444-555555555555?t=7", std::pair{kFirst, 7.0}},
        {"nembit://recording/aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee?t=1", std::pair{kSecond, 1.0}},
        {"nembit://recording/" + id, std::nullopt},
        {"nembit://recording/" + id + "?t=soon", std::nullopt},
        {"nembit://recording/" + id + "?t=%2090", std::nullopt},
        {"nembit://recording/" + id + "?t", std::nullopt},
        {"https://recording/" + id + "?t=1", std::nullopt},
        {"Nembit://recording/" + id + "?t=1", std::nullopt},
        {"nembit://Recording/" + id + "?t=1", std::nullopt},
        {"nembit://recording/not-an-id?t=1", std::nullopt},
    };
    for (const auto& [url, expected] : cases) EXPECT_EQ(Citations::parseRecordingLink(url), expected) << url;
}

TEST(CitationsTest, TimesAreReadAndWritten) {
    // Two parts are minutes and seconds, up to 999:59 or 59999 seconds; three parts are hours,
    // minutes and seconds. Space around the time is dropped. A minus sign is read, which is why
    // resolve refuses -0:05 as outside the recording and not as unreadable. Digits from other
    // scripts are not accepted.
    const std::vector<std::pair<std::string, std::optional<double>>> reads{
        {"12:04", 724},  {"0:05", 5},          {"999:59", 59999},        {"1:02:03", 3723}, {" 1:00\t", 60},
        {"-0:05", -5},   {"1000:00", std::nullopt}, {"1:2:03", std::nullopt}, {"123:04:05", std::nullopt},
        {"5", std::nullopt}, {"", std::nullopt}, {"\u0661:\u0660\u0665", std::nullopt}};
    for (const auto& [text, seconds] : reads) EXPECT_EQ(Citations::parseTime(text), seconds) << text;

    EXPECT_EQ(Citations::formatTime(5), "0:05");
    // Fractions are dropped, so a written time never lies later than the moment it stands for.
    EXPECT_EQ(Citations::formatTime(59.99), "0:59");
    EXPECT_EQ(Citations::formatTime(724.9), "12:04");
    EXPECT_EQ(Citations::formatTime(3600), "1:00:00");
    EXPECT_EQ(Citations::formatTime(3723), "1:02:03");
    EXPECT_EQ(Citations::formatTime(std::nan("")), "0:00");
    // Takes an index that starts at zero and gives a handle that starts at one.
    EXPECT_EQ(Citations::handle(0), "R1");
    EXPECT_EQ(Citations::refusalFromRawValue("outsideRecording"), Refusal::outsideRecording);
    // A name that is not known gives no value instead of falling back to some refusal.
    EXPECT_EQ(Citations::refusalFromRawValue("recordingGone"), std::nullopt);
}

} // namespace
} // namespace nembit
