/*
 * Checks the protocol's pure functions with literal input, without a link or a simulated card.
 * Commands become wire text in one direction; in the other, a notification is split into lines,
 * each line is parsed into a reply, and the replies build listings that count as complete only if
 * the card's own total agrees. The remaining tests cover the decisions made on such data:
 * handshake verdicts, size estimates, key and audio checks, which device to connect to, and the
 * sentences shown to the user. No test depends on another.
 */
#include "pocket/link/PocketCardIdentifiers.h"
#include "pocket/link/PocketConnectionWording.h"
#include "pocket/link/PocketFile.h"
#include "pocket/link/PocketProtocol.h"
#include "pocket/link/PocketTransferError.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace nembit;
using namespace nembit::PocketProtocol;
using K = Reply::Kind;

namespace {
// Goes through ISO 8601 text so that the trailing Z fixes the zone to UTC. The parse result is
// dereferenced unchecked, so callers must pass a real date. The text takes 20 characters, for
// example 2025-01-31T23:59:58Z, and fits the buffer with its terminator.
Date utc(int y, int mo, int d, int h, int mi, int s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", y, mo, d, h, mi, s);
    return *iso8601::parse(buf, false);
}
} // namespace

TEST(PocketCommand, TextsOnTheWire) {
    // The time is packed into 14 digits without separators and stays in UTC, whatever the zone of
    // the computer.
    EXPECT_EQ(Command::timeSync(utc(2025, 1, 31, 23, 59, 58)).text(), "APP&T&20250131235958");
    EXPECT_EQ(Command::download("D1", "F1").text(), "APP&U&D1&F1");
    EXPECT_EQ(Command::deleteFile("D1", "F1").text(), "APP&D&D1&F1");
    EXPECT_EQ(Command::list("D1").text(), "APP&LIST&D1");
    // The key has 16 characters, so the command adds 7 around it to reach 23. Only the length is
    // compared here.
    EXPECT_EQ(Command::sessionKey("abcdEFGH12345678").text().size(), 23u);
    EXPECT_EQ(Command::plain(Command::Kind::bleReset).text(), "TRA&FBA&HXIBD");
    EXPECT_EQ(Command::plain(Command::Kind::wifiTransfer).text(), "APP&U&WIFI");
}

TEST(PocketCommand, PayloadsThatWouldChangeTheLineAreRefused) {
    EXPECT_TRUE(Command::download("20250131", "PH250131093000").hasSafePayload());
    // An ampersand would add a field, while a line feed, a carriage return or U+2028 (the bytes E2
    // 80 A8) would end the line early. Another control character, 0x01, is refused as well.
    for (const char* bad : {"a&b", "a\nb", "a\rb", "a\x01", "a\xE2\x80\xA8"})
        EXPECT_FALSE(Command::download("D1", bad).hasSafePayload()) << bad;
}

TEST(PocketReply, ParsesTheTable) {
    struct Case {
        const char* line;
        // No value means the line yields no reply at all, which differs from a reply of the kind
        // unrecognised.
        std::optional<K> kind;
        // Zero means the row makes no claim about the number, and the loop then skips that
        // comparison.
        std::int64_t number = 0;
    };
    // Outer whitespace is trimmed but inner is not: "  MCU&BAT&87\r\n" gives 87 while "MCU&BAT&
    // 87" gives nothing. Case matters in the prefix and the keywords, and surplus fields are
    // ignored. A bad value is handled by keyword: a battery line without a usable number is
    // dropped, while a storage line with one is kept as unrecognised.
    const Case cases[] = {
        {"MCU&SK&OK", K::sessionAccepted},
        {"MCU&SK&ok", K::sessionRefused},
        {"MCU&SK", K::sessionRefused},
        {"  MCU&BAT&87\r\n", K::battery, 87},
        {"MCU&BAT&87&x", K::battery, 87},
        {"MCU&BAT&+87", K::battery, 87},
        {"MCU&BAT", std::nullopt},
        {"MCU&BAT&high", std::nullopt},
        {"MCU&BAT& 87", std::nullopt},
        {"mcu&BAT&87", std::nullopt},
        {"APP&BAT", std::nullopt},
        {"MCU&", K::unrecognised},
        {"MCU&XYZ&1", K::unrecognised},
        {"MCU&F&D1&F1", K::unrecognised},
        {"MCU&F&D1&F1&12.5", K::file},
        {"MCU&U&WIFI", K::wifiTransferring},
        {"MCU&U&48000", K::downloadSize, 48000},
        {"MCU&U&abc", std::nullopt},
        {"MCU&WIFIS&2", K::wifiStatus},
        {"MCU&WIFIS&4", K::unrecognised},
        {"MCU&WIFIS&-1", K::unrecognised},
        {"MCU&SPACE&512", K::storageSpace, 512},
        {"MCU&SPA&x", K::unrecognised},
        {"MCU&REC&CALL", K::recordingMode},
        {"MCU&REC&call", K::unrecognised},
        {"MCU&STA", K::recordingStarted},
        {"MCU&T", K::unrecognised},
        {"MCU&T&OK", K::timeSynced},
        {"MCU&D&x&y", K::fileDeleted},
        {"MCU&WIFI&net", K::unrecognised},
        {"MCU&WIFI&net&pass", K::wifiCredentials},
        {"MCU&OFF&9", K::transferFinished},
    };
    for (const auto& c : cases) {
        auto r = Reply::parse(c.line);
        ASSERT_EQ(r.has_value(), c.kind.has_value()) << c.line;
        // The assertion above has shown that both sides agree, so an empty result was expected
        // here and there is nothing to dereference.
        if (!r) continue;
        EXPECT_EQ(r->kind, *c.kind) << c.line;
        if (c.number) {
            EXPECT_EQ(r->number, c.number) << c.line;
        }
    }
    // Nothing after the separator still gives one empty token, so the token list is not empty.
    EXPECT_EQ(Reply::parse("MCU&")->tokens, std::vector<std::string>{""});
    EXPECT_EQ(Reply::parse("MCU&XYZ&1")->tokens, (std::vector<std::string>{"XYZ", "1"}));
    EXPECT_EQ(Reply::parse("MCU&F&D1&F1")->tokens, (std::vector<std::string>{"F", "D1", "F1"}));
    EXPECT_EQ(Reply::parse("MCU&F&D1&F1&12.5")->file, (PocketFile{"D1", "F1", 12.5}));
    EXPECT_EQ(Reply::parse("MCU&WIFIS&2")->wifi, PocketWiFiStatus::waitingForClient);
    auto space = Reply::parse("MCU&SPA&512&x");
    // An unreadable total is left out without losing the free space before it.
    EXPECT_EQ(space->number, 512);
    EXPECT_FALSE(space->totalMB);
    EXPECT_EQ(Reply::parse("MCU&SPA&512&1024")->totalMB, 1024);
    EXPECT_EQ(Reply::parse("MCU&REC&CON")->mode, PocketRecordingMode::conversation);
    // A start line without a name is still a valid start, so the name has to be optional for
    // callers.
    EXPECT_FALSE(Reply::parse("MCU&STA")->name);
}

TEST(PocketReply, HandshakeVerdicts) {
    // An acceptance anywhere in the lines outweighs a refusal that came before it.
    EXPECT_EQ(handshakeVerdict({"MCU&SK&NO", "MCU&SK&OK"}, false), Handshake::accepted);
    EXPECT_EQ(handshakeVerdict({"MCU&SK&NO"}, true), Handshake::refused);
    EXPECT_EQ(handshakeVerdict({}, false), Handshake::unanswered);
    // Without any lines, the flag decides: false gives unanswered, true gives undecided. Text that
    // is no handshake reply is undecided even when the flag is false.
    EXPECT_EQ(handshakeVerdict({}, true), Handshake::undecided);
    EXPECT_EQ(handshakeVerdict({"hello"}, false), Handshake::undecided);
}

TEST(PocketReply, NotificationsSplitAtEveryLineBreak) {
    // Neither the CR LF pair nor the doubled line feed leaves an empty line behind.
    EXPECT_EQ(*replyLines("MCU&BAT&5\r\nMCU&FW&1.0\n\n"), (std::vector<std::string>{"MCU&BAT&5", "MCU&FW&1.0"}));
    // U+2028 and U+0085 also break lines. The literals are split because b and c are hexadecimal
    // digits and would otherwise be read as part of the escape before them.
    EXPECT_EQ(replyLines("a\xE2\x80\xA8" "b\xC2\x85" "c")->size(), 3u);
    // One invalid UTF-8 byte discards the whole notification, including the readable text before
    // it.
    EXPECT_FALSE(replyLines("MCU&\xFF"));
}

TEST(PocketFiles, TimestampsReadInUtc) {
    const Date expected = utc(2025, 1, 31, 9, 30, 0);
    // Twelve digits carry a two-digit year, so 250131 and 20250131 give the same day.
    EXPECT_EQ(pocketTimestampDate("250131093000"), expected);
    EXPECT_EQ(pocketTimestampDate("20250131093000"), expected);
    // The bare parser rejects the letter prefix; recordedAt on the file copes with it, as the next
    // line shows.
    EXPECT_FALSE(pocketTimestampDate("PH250131093000"));
    EXPECT_EQ((PocketFile{"D", "PH250131093000", 1}).recordedAt(), expected);
    // The digits have the right length, but there is no month 13.
    EXPECT_FALSE(pocketTimestampDate("20251331093000"));
}

TEST(PocketFiles, ListingOrderAndCompleteness) {
    auto sorted = files({"MCU&F&D1&250131090000&1", "MCU&F&D2&250131100000&1"});
    // The recording from 10:00 comes before the one from 09:00, so the newest is first.
    EXPECT_EQ(sorted[0].date, "D2");
    sorted = files({"MCU&F&D1&F1&1", "MCU&F&D2&F1&1", "MCU&F&D1&F2&1"});
    // These names hold no time, so the order falls back to text, descending: directory D2 before
    // D1, then F2 before F1.
    EXPECT_EQ(sorted[0].id(), "D2/F1");
    EXPECT_EQ(sorted[1].id(), "D1/F2");

    // D1 is listed twice on purpose: three lines, but two distinct directories.
    const std::vector<std::string> dirs{"MCU&DIRS&D1", "MCU&DIRS&D2", "MCU&DIRS&D1"};
    auto withCount = [&](std::vector<std::string> extra) {
        auto lines = dirs;
        lines.insert(lines.end(), extra.begin(), extra.end());
        return completeDirectories(lines);
    };
    // The total is compared with the distinct directories, so 2 matches and 3, the number of
    // lines, does not. A listing without a total is incomplete as well.
    EXPECT_EQ(withCount({"MCU&DIRS_SUM&2"}), (std::vector<std::string>{"D2", "D1"}));
    EXPECT_FALSE(withCount({"MCU&DIRS_SUM&3"}));
    EXPECT_FALSE(withCount({}));
    // A wrong total does not spoil the listing if a matching one follows it.
    EXPECT_TRUE(withCount({"MCU&DIRS_SUM&3", "MCU&DIRS_SUM&2"}));

    const std::vector<std::string> twice{"MCU&F&D1&F1&1", "MCU&F&D1&F1&1", "MCU&LIST&1"};
    // completeFiles drops the repeat and then matches the total of 1, while files keeps both
    // entries.
    EXPECT_EQ(completeFiles(twice)->size(), 1u);
    EXPECT_EQ(files(twice).size(), 2u);
}

TEST(PocketFiles, SizesAndNotes) {
    // The estimate is 4000 bytes per second, so 12.5 seconds give 50000. Results are rounded:
    // 0.000625 seconds is 2.5 bytes and becomes 3, while 0.0001249 seconds is just under half a
    // byte and becomes 0.
    EXPECT_EQ((PocketFile{"", "", 12.5}).estimatedBytes(), 50000);
    EXPECT_EQ((PocketFile{"", "", 0.000625}).estimatedBytes(), 3);
    EXPECT_EQ((PocketFile{"", "", 0.0001249}).estimatedBytes(), 0);
    EXPECT_FALSE(sizeDisagreement(40000, 10));
    // Ten seconds imply 40000 bytes, and a note appears once the reported size is ten times that.
    // One byte less, 399999, gives none.
    EXPECT_EQ(*sizeDisagreement(400000, 10), "The card reported 400000 bytes where its listed 10 seconds imply about "
                                             "40000. The card's figure is the one being used.");
    EXPECT_FALSE(sizeDisagreement(399999, 10));
    // A zero on either side means unknown, so there is nothing to compare.
    EXPECT_FALSE(sizeDisagreement(0, 10));
    EXPECT_FALSE(sizeDisagreement(4000, 0));
    // The test works downwards too: 4000 is less than a tenth of 43600. The sentence cuts 10.9
    // seconds to 10, but the estimate uses the full length.
    EXPECT_NE(sizeDisagreement(4000, 10.9)->find("listed 10 seconds imply about 43600"), std::string::npos);
}

TEST(PocketFiles, LengthsThatCannotBeTrueCountAsUnknown) {
    // The value 86401 is one second more than a day. The line still parses as a file, so the
    // recording stays in the listing; only its length is unknown, which makes the estimate 0 and
    // suppresses the size note.
    for (const char* field : {"inf", "nan", "-5", "86401", "1e300"}) {
        auto r = Reply::parse(std::string("MCU&F&D1&F1&") + field);
        ASSERT_EQ(r->kind, K::file) << field;
        EXPECT_FALSE(r->file.knownSeconds()) << field;
        EXPECT_EQ(r->file.estimatedBytes(), 0) << field;
        EXPECT_FALSE(sizeDisagreement(400000, r->file.seconds)) << field;
    }
}

TEST(PocketFiles, AudioTestKeysAndPassphrase) {
    // The start looks like audio, but three bytes are too few to judge.
    EXPECT_FALSE(looksLikeCardAudio(std::string("\xFF\xF3\x48", 3)));
    EXPECT_FALSE(looksLikeCardAudio(""));
    // The length is passed explicitly because the data contains a zero byte, at which a plain C
    // string would end.
    EXPECT_TRUE(looksLikeCardAudio(std::string("\xFF\xF3\x48\xC4\x00", 5)));
    EXPECT_TRUE(looksLikeCardAudio(std::string("\xFF\xFB\x90\x64", 4)));
    EXPECT_TRUE(looksLikeCardAudio("ID3x"));
    EXPECT_FALSE(looksLikeCardAudio("RIFF"));
    const auto key = makeSessionKey(16);
    EXPECT_TRUE(isValidSessionKey(key));
    // Two calls must give different keys, since a repeated one could be shared by two cards.
    EXPECT_NE(key, makeSessionKey(16));
    EXPECT_EQ(makeSessionKey(0), "");
    EXPECT_EQ(derivedWiFiPassphrase(key), key.substr(0, 8));
    // Fifteen characters are too few, and the sixteen of the next line fail because of the hyphen.
    EXPECT_FALSE(isValidSessionKey("abcdEFGH1234567"));
    EXPECT_FALSE(isValidSessionKey("abcdEFGH1234567-"));
}

TEST(PocketIdentifiers, RolesServicesAndNames) {
    EXPECT_EQ(pocketCharacteristicRole(BleUuid::of("FFD2")), PocketCharacteristicRole::reply);
    // The long vendor form maps to the same role as the short FFD2, so both kinds of identifier
    // must stay supported.
    EXPECT_EQ(pocketCharacteristicRole(BleUuid::of("001120A3-2233-4455-6677-889912345678")),
              PocketCharacteristicRole::reply);
    EXPECT_EQ(pocketCharacteristicRole(BleUuid::of("0000FFD3-0000-1000-8000-00805F9B34FB")),
              PocketCharacteristicRole::audio);
    EXPECT_EQ(pocketCharacteristicRole(BleUuid::of("FFD4")), PocketCharacteristicRole::other);
    // A 16-bit identifier written out on the Bluetooth base is shortened again, whatever its
    // letter case. A 32-bit one, as in the next line, is expanded to the full form instead.
    EXPECT_EQ(BleUuid::of("0000ffd0-0000-1000-8000-00805f9b34fb").toString(), "FFD0");
    EXPECT_EQ(BleUuid::of("001120A0").toString(), "001120A0-0000-1000-8000-00805F9B34FB");
    EXPECT_FALSE(isCardService({}));
    EXPECT_TRUE(isCardService({"180A", "ffd0"}));
    // For 001120A0 only the first group counts, so a different tail is still accepted.
    for (const char* yes : {"FFD0", "0000FFD0-0000-1000-8000-00805F9B34FB", "001120A0", "001120A0-9999-0000-0000-000000000000"})
        EXPECT_TRUE(isCardService({yes})) << yes;
    for (const char* no : {"FFD1", "5536"}) EXPECT_FALSE(isCardService({no})) << no;
    // The name has to start with a card prefix in any letter case; the same text further in, as in
    // "My PKT", does not count.
    for (const char* yes : {"pkt-12", "Pocket card", "pcard-42"}) EXPECT_TRUE(isCardName(std::string(yes)));
    EXPECT_FALSE(isCardName(std::string("My PKT")));
    EXPECT_FALSE(isCardName(std::nullopt));
}

TEST(PocketIdentifiers, ConnectionPlans) {
    using P = PocketDiscoveryReport::SeenPeripheral;
    // Builds a device seen in a scan, leaving its service list empty; the last flag marks it as a
    // card.
    auto p = [](std::string id, std::optional<std::string> name, int rssi, bool card) {
        return P{std::move(id), std::move(name), {}, rssi, card};
    };
    // The remembered one first, then another remembered card.
    auto plan = connectionPlan({p("B", "PKT-B", -40, true), p("A", "PKT-A", -80, true)}, "A", std::nullopt,
                               {"PKT-B"});
    ASSERT_EQ(plan.kind, ConnectionPlan::Kind::tryInOrder);
    ASSERT_EQ(plan.candidates.size(), 2u);
    // A goes first although its signal is weaker, at -80 against -40: being the remembered device
    // outranks signal strength.
    EXPECT_EQ(plan.candidates[0].id, "A");
    // Seven matches: six tried; six matches and three others: nine.
    std::vector<P> many;
    for (int i = 0; i < 7; ++i) many.push_back(p("M" + std::to_string(i), "PKT", -i, true));
    EXPECT_EQ(connectionPlan(many, std::nullopt, "PKT", {}).candidates.size(), 6u);
    many.resize(6);
    for (int i = 0; i < 3; ++i) many.push_back(p("O" + std::to_string(i), "PKT-O" + std::to_string(i), -i, true));
    // The limit of six applies to devices matching the remembered name, not to the whole plan, so
    // the three other remembered cards are added on top.
    EXPECT_EQ(connectionPlan(many, std::nullopt, "PKT", {"PKT-O0", "PKT-O1", "PKT-O2"}).candidates.size(), 9u);
    // A remembered card absent while another card is in range.
    plan = connectionPlan({p("X", "PKT-X", -50, true)}, std::nullopt, "PKT-A", {"PKT-A"});
    // The strange card is only named, not put up for connection, so the caller can tell the user
    // about it.
    EXPECT_EQ(plan.kind, ConnectionPlan::Kind::rememberedCardAbsent);
    EXPECT_EQ(plan.names, std::vector<std::string>{"PKT-X"});
    // Nothing remembered, two cards, one unnamed.
    plan = connectionPlan({p("X", "PKT-X", -50, true), p("Y", std::nullopt, -40, true)}, std::nullopt, std::nullopt, {});
    EXPECT_EQ(plan.kind, ConnectionPlan::Kind::chooseCard);
    // A device without a name is shown by its id, and comes second here despite the stronger
    // signal.
    EXPECT_EQ(plan.names, (std::vector<std::string>{"PKT-X", "Y"}));
    plan = connectionPlan({}, std::nullopt, std::nullopt, {});
    // With nothing in range the plan is still tryInOrder, so callers must cope with an empty
    // candidate list.
    EXPECT_EQ(plan.kind, ConnectionPlan::Kind::tryInOrder);
    EXPECT_TRUE(plan.candidates.empty());
}

TEST(PocketWording, SentencesAndErrors) {
    EXPECT_EQ(PocketConnectionWording::offerTitle({}), "Which Pocket card is yours?");
    EXPECT_EQ(PocketConnectionWording::offerTitle({"PKT-1"}), "Connect to PKT-1?");
    EXPECT_TRUE(PocketConnectionWording::keyRefused(std::nullopt, "computer").starts_with("The card did not accept "
                                                                                          "this computer's"));
    // The blank second argument leaves no trace in the sentence.
    EXPECT_EQ(PocketConnectionWording::notPaired("PKT-1", std::string("  "), {"PKT-2"}, "computer"),
              "PKT-1 did not answer. PKT-2 is in range but not paired with this computer, so nembit did not connect. "
              "To use one of them instead, tap it in the list.");
    EXPECT_TRUE(PocketConnectionWording::notPaired(std::nullopt, std::nullopt, {"A", "B"}, "computer")
                    .starts_with("Your Pocket card did not answer. A, B are in range"));
    // Only the first three lines are quoted; the fourth is dropped to keep the message short.
    EXPECT_EQ(std::string(PocketTransferError::listingUnreadable({"a", "b", "c", "d"}).what()),
              "The card answered the listing in a shape nembit could not read, so nothing was saved. It said: a / b / c");
    EXPECT_EQ(std::string(PocketTransferError::stalled(1200, std::nullopt).what()),
              "The transfer stopped part way: 1200 bytes arrived and then nothing more. The recording is still on the "
              "card, so it can be fetched again.");
    EXPECT_EQ(std::string(PocketTransferError::sessionRefused(std::nullopt).what()),
              "The card refused the session. Nothing can be fetched until it accepts one.");
}
