/*
 * Takes recordings to JSON and back, and cuts whole indexes into their records. minimalObject
 * supplies the required keys, fullRecord adds a value for each optional one, and decodeBothWays
 * sends an object through the single-record and the whole-index decoder and expects the same
 * verdict. The later tests build index texts themselves, damage or slice them, and compare the
 * pieces with the records they came from. Dates are counted in seconds from the start of 2001 in
 * UTC, so 0 is 978307200 in Unix time. The tests share no state that changes, so their order does
 * not matter.
 */
#include "library/AudioRecordingSession.h"
#include "library/RecordingIndexCodec.h"

#include "base/Json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace nembit {
namespace {

using json::Json;

// The order counts: it is compared with the order in which the encoder writes the keys. That works
// because Json keeps keys as they were written; sorted ones would begin with "category".
const char* kRequiredKeys[] = {"id",         "title",         "createdAt",    "duration",         "source",
                               "sourceDeviceName", "localAudioURL", "sampleRate", "channelCount", "fileSizeBytes",
                               "category",   "isStarred",     "isSyncedToR2", "isDispatchedToTeams"};

// Parsed anew at each call, so a test may erase or overwrite keys without touching the others. The
// fractions .5 and .25 are exact in binary, which allows plain equality checks on them.
Json minimalObject() {
    return Json::parse(R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","title":"Weekly sync","createdAt":787654321.5,
        "duration":2700.25,"source":"liveStream","sourceDeviceName":"Built-in Microphone",
        "localAudioURL":"file:///home/ana/Documents/Recordings/Nembit_Live_1.wav","sampleRate":16000,
        "channelCount":1,"fileSizeBytes":86400044,"category":"Meeting","isStarred":false,"isSyncedToR2":false,
        "isDispatchedToTeams":false})");
}

// For well-formed literals only: the result of parse is dereferenced without a check.
Uuid uuid(const char* text) { return *Uuid::parse(text); }

// Sets the 22 optional fields on top of the 14 required ones. The ids are fixed and not random, so
// two calls give equal records, which the hash test relies on. A new field has to be set here too,
// or the round-trip test will miss its key.
AudioRecordingSession fullRecord() {
    AudioRecordingSession r = json::decode<AudioRecordingSession>(minimalObject());
    r.clientFolderId = uuid("11111111-2222-3333-4444-555555555555");
    r.calendarEventTitle = "Planning";
    r.calendarAttendees = std::vector<std::string>{"Ana", "Bo"};
    r.isStarred = true;
    r.transcriptText = "Hello there. General Kenobi.";
    r.wordTimestamps = std::vector<WordTimestamp>{{"Hello", 0.5, 0.9, 0.97f}, {"there.", 0.9, 1.25, 0.5f}};
    // No initials are passed, so make derives them from the name: "ana lopez" gives "AL".
    r.speakerSegments = std::vector<SpeakerSegment>{
        SpeakerSegment::make(uuid("AAAAAAAA-0000-0000-0000-000000000001"), "ana lopez", std::nullopt, 0.5, 1.25,
                             "Hello there.", true, "intro", Date{787654400.125})};
    r.speakerSegments->front().summaryWrittenBy = "elsewhere";
    // A negative value is a moment before the reference date and has to survive the round trip
    // like any other.
    r.speakerSegments->front().importedAt = Date{-12.5};
    r.summary = "A short call.";
    r.keyDecisions = std::vector<std::string>{"Ship it"};
    // An empty list, as opposed to an absent one. The two are different values, and the round trip
    // must not turn one into the other.
    r.keyPoints = std::vector<std::string>{};
    r.actionItems = std::vector<ActionItem>{
        {uuid("AAAAAAAA-0000-0000-0000-000000000002"), "Send notes", "Bo", "Friday", false, Date{1.5}, "x", Date{2}}};
    r.templateSections = std::vector<TemplateSection>{
        {uuid("AAAAAAAA-0000-0000-0000-000000000003"), "Next steps", {"One", "Two"}}};
    // 0.12 has no exact binary form, so the number must be written with enough digits to give back
    // the very same float.
    r.waveformSamples = std::vector<float>{0.12f, 1.0f, 0.5f};
    r.highlights = std::vector<HighlightMoment>{
        {uuid("AAAAAAAA-0000-0000-0000-000000000004"), 12.75, "Highlighted at 0:12", Date{787654500}, std::nullopt}};
    r.userNotes = "Bring coffee";
    r.attachmentFileNames = std::vector<std::string>{"att_1765850000_ABCDEF.jpg"};
    // The timestamp carries microseconds on top of nine whole digits, so a writer that shortened
    // its numbers would bring back a different date.
    r.chatMessages = std::vector<ChatMessage>{{uuid("AAAAAAAA-0000-0000-0000-000000000005"),
                                               ChatMessage::MessageSender::assistant, "Sure.", Date{787654600.000123},
                                               Date{787654601}}};
    // The inner map is keyed by segment id; its one entry names the segment set above.
    r.originalTranscript = OriginalTranscript{"French", "Bonjour", {{"AAAAAAAA-0000-0000-0000-000000000001", "Salut"}}};
    r.isSyncedToR2 = true;
    r.r2RemotePath = "users/1/a.nsa";
    r.isDispatchedToTeams = true;
    r.teamsDispatchedAt = Date{787654700};
    r.updatedAt = Date{787654800.5};
    r.summaryWrittenBy = "claude";
    r.importedAt = Date{787654900};
    return r;
}

// Every case goes through the single-record decoder and the whole-index decoder alike.
std::optional<AudioRecordingSession> decodeBothWays(const Json& object, std::string* error = nullptr) {
    // Both decoders get the same text, once bare and once between brackets as an index with one
    // record. If they disagree, the text is printed with the failure. DecodeError is the one
    // exception taken as a refusal; any other leaves the helper and fails the test.
    const std::string text = object.dump();
    std::optional<AudioRecordingSession> single;
    std::string singleError;
    try {
        single = RecordingIndexCodec::decodeRecord(text);
    } catch (const json::DecodeError& e) {
        singleError = e.what();
    }
    std::optional<AudioRecordingSession> whole;
    try {
        auto decoded = RecordingIndexCodec::decodeIndex(std::make_shared<const std::string>("[" + text + "]"));
        EXPECT_EQ(decoded.records.size(), 1u);
        whole = decoded.records.front();
    } catch (const json::DecodeError&) {
    }
    EXPECT_EQ(single.has_value(), whole.has_value()) << text;
    if (single && whole) {
        EXPECT_TRUE(*single == *whole);
    }
    // The message comes from the single-record decoder, and is set to an empty text when that
    // decoder accepted the object.
    if (error) *error = singleError;
    return single;
}

// Parsed again after encoding, so a test can look at keys and values without depending on spacing.
Json reencode(const AudioRecordingSession& r) { return Json::parse(RecordingIndexCodec::encodeRecord(r)); }

TEST(AudioRecordingSession, MinimalObjectKeepsExactlyTheRequiredKeys) {
    const auto r = decodeBothWays(minimalObject());
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->clientFolderId || r->transcriptText || r->actionItems || r->updatedAt || r->importedAt ||
                 r->originalTranscript || r->waveformSamples);
    // The file URL of the JSON is held as a plain path, without its scheme.
    EXPECT_EQ(r->localAudioURL, std::filesystem::path("/home/ana/Documents/Recordings/Nembit_Live_1.wav"));
    const Json back = reencode(*r);
    std::vector<std::string> keys;
    for (auto it = back.begin(); it != back.end(); ++it) keys.push_back(it.key());
    // Compares the names and their order at once. An absent optional is left out altogether and
    // not written as null, which would add a key to this list.
    EXPECT_EQ(keys, std::vector<std::string>(std::begin(kRequiredKeys), std::end(kRequiredKeys)));
}

TEST(AudioRecordingSession, FullRecordRoundTripsWithKeysInFieldOrder) {
    const AudioRecordingSession r = fullRecord();
    const Json encoded = reencode(r);
    std::vector<std::string> keys;
    for (auto it = encoded.begin(); it != encoded.end(); ++it) keys.push_back(it.key());
    std::vector<std::string> expected;
    // Walks the field list of the type itself, so the expected order is that of its declaration
    // and not a second list kept by hand.
    fields::forEachField<AudioRecordingSession>([&](const auto& f) { expected.emplace_back(f.key); });
    // 14 required and 22 optional keys. Adding or removing a field changes this number, which
    // makes the change a deliberate one.
    EXPECT_EQ(expected.size(), 36u);
    EXPECT_EQ(keys, expected);
    const auto back = decodeBothWays(encoded);
    ASSERT_TRUE(back);
    // Goes through both decoders and then compares whole records, so a value lost in either
    // direction shows up even if its key was written.
    EXPECT_TRUE(*back == r);
    EXPECT_EQ(encoded["createdAt"], 787654321.5);
    EXPECT_EQ(encoded["id"], "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
}

// Each required key is first removed and then set to null, and both count as missing. For the
// removed key the message must also contain its name, which tells a reader of a damaged file what
// to look for.
TEST(AudioRecordingSession, EveryRequiredKeyIsNeeded) {
    for (const char* key : kRequiredKeys) {
        Json missing = minimalObject();
        missing.erase(key);
        std::string error;
        EXPECT_FALSE(decodeBothWays(missing, &error)) << key;
        EXPECT_NE(error.find(key), std::string::npos) << error;
        Json null = minimalObject();
        null[key] = nullptr;
        EXPECT_FALSE(decodeBothWays(null)) << key;
    }
}

// One row of the table below: change alters a fresh minimal object, decodes says whether it may
// still be read, and check looks at the result and at what is written from it. check is skipped
// when it is null or when nothing was decoded.
struct DecodeCase {
    const char* name;
    std::function<void(Json&)> change;
    bool decodes;
    std::function<void(const AudioRecordingSession&, const Json& reencoded)> check;
};

TEST(AudioRecordingSession, DecodeIsStrictAboutForms) {
    // A valid segment, action item and chat message. The rows copy them before spoiling a key, so
    // each row differs from a readable form in one point and the fragments stay intact for the
    // rest.
    const Json segment = Json::parse(
        R"({"id":"AAAAAAAA-0000-0000-0000-000000000001","speakerName":"Ana","speakerInitial":"A","startTime":0,"endTime":1,"text":"Hi"})");
    const Json action = Json::parse(R"({"id":"AAAAAAAA-0000-0000-0000-000000000002","task":"Send","isCompleted":false})");
    const Json chat = Json::parse(
        R"({"id":"AAAAAAAA-0000-0000-0000-000000000005","sender":"user","text":"Hi","timestamp":10.25})");
    // The rows show where the reader gives way and where it does not. 2.0 is taken as a channel
    // count and 1.5 is not; text is not turned into a number, nor 1 into true; the words for
    // source and sender are matched with their case.
    const DecodeCase cases[] = {
        {"source must be one of its two words", [](Json& j) { j["source"] = "LiveStream"; }, false, nullptr},
        {"hardwareDump source", [](Json& j) { j["source"] = "hardwareDump"; }, true,
         [](const auto& r, const auto&) { EXPECT_EQ(r.source, AudioCaptureType::hardwareDump); }},
        {"fractional channel count", [](Json& j) { j["channelCount"] = 1.5; }, false, nullptr},
        {"whole channel count written with a fraction", [](Json& j) { j["channelCount"] = 2.0; }, true,
         [](const auto& r, const auto&) { EXPECT_EQ(r.channelCount, 2); }},
        {"duration as text", [](Json& j) { j["duration"] = "12"; }, false, nullptr},
        {"isStarred as a number", [](Json& j) { j["isStarred"] = 1; }, false, nullptr},
        {"optional null is absent and left out",
         [](Json& j) {
             // Null is allowed for an optional key, unlike for a required one. Reading takes it as
             // absent, and the next write drops the key.
             j["summary"] = nullptr;
             j["actionItems"] = nullptr;
         },
         true,
         [](const auto& r, const auto& back) {
             EXPECT_FALSE(r.summary);
             EXPECT_FALSE(back.contains("summary") || back.contains("actionItems"));
         }},
        {"unknown key ignored and gone after a write", [](Json& j) { j["isStared"] = true; }, true,
         [](const auto& r, const auto& back) {
             // The key in the JSON lacks an r, so it says nothing about isStarred, which stays
             // false. Unknown keys are not carried along, so rewriting a record loses them.
             EXPECT_FALSE(r.isStarred);
             EXPECT_FALSE(back.contains("isStared"));
         }},
        {"empty list kept apart from an absent one", [](Json& j) { j["actionItems"] = Json::array(); }, true,
         [](const auto& r, const auto& back) {
             ASSERT_TRUE(r.actionItems);
             EXPECT_TRUE(r.actionItems->empty());
             EXPECT_EQ(back["actionItems"], Json::array());
             // Resets the list on a copy to show that equality also tells an empty list from an
             // absent one.
             AudioRecordingSession without = r;
             without.actionItems.reset();
             EXPECT_FALSE(without == r);
         }},
        {"createdAt 0 is the reference date", [](Json& j) { j["createdAt"] = 0; }, true,
         [](const auto& r, const auto&) { EXPECT_EQ(r.createdAt.unixSeconds(), 978307200.0); }},
        {"negative createdAt is before it", [](Json& j) { j["createdAt"] = -86400.5; }, true,
         [](const auto& r, const auto& back) {
             // A day and half a second before the reference date; the sign and the fraction are
             // kept in both directions.
             EXPECT_EQ(r.createdAt.secondsSinceReferenceDate, -86400.5);
             EXPECT_EQ(back["createdAt"], -86400.5);
         }},
        {"lower-case UUID read, written upper-case",
         [](Json& j) { j["id"] = "e621e1f8-c36c-495a-93fc-0c247a3e6e5f"; }, true,
         [](const auto&, const auto& back) { EXPECT_EQ(back["id"], "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"); }},
        {"malformed UUID", [](Json& j) { j["id"] = "E621E1F8C36C495A93FC0C247A3E6E5F"; }, false, nullptr},
        {"escaped file URL", [](Json& j) { j["localAudioURL"] = "file:///home/a%20b/Rec%C3%A9.wav"; }, true,
         [](const auto& r, const auto& back) {
             // %20 becomes a space, and %C3%A9 the two UTF-8 bytes of one letter. Writing escapes
             // the same characters again, so the URL comes out as it went in.
             EXPECT_EQ(r.localAudioURL, std::filesystem::path("/home/a b/Rec\xC3\xA9.wav"));
             EXPECT_EQ(back["localAudioURL"], "file:///home/a%20b/Rec%C3%A9.wav");
         }},
        {"localAudioURL that is no file URL", [](Json& j) { j["localAudioURL"] = "Recordings/a.wav"; }, false,
         nullptr},
        {"localAudioURL with a broken escape", [](Json& j) { j["localAudioURL"] = "file:///a%2.wav"; }, false,
         nullptr},
        {"word missing its probability fails the record",
         [](Json& j) { j["wordTimestamps"] = Json::parse(R"([{"word":"a","start":0,"end":1}])"); }, false, nullptr},
        {"words decode",
         [](Json& j) { j["wordTimestamps"] = Json::parse(R"([{"word":"a","start":0,"end":1,"probability":0.25}])"); },
         true, [](const auto& r, const auto&) { EXPECT_EQ(r.wordTimestamps->front().probability, 0.25f); }},
        {"segment without initials fails",
         [&](Json& j) {
             // A single bad segment makes the whole record unreadable; it is not dropped from the
             // list in silence. The same holds for the words, action items, messages and template
             // sections in this table.
             Json s = segment;
             s.erase("speakerInitial");
             j["speakerSegments"] = Json::array({s});
         },
         false, nullptr},
        {"segment with isImportant null",
         [&](Json& j) {
             Json s = segment;
             s["isImportant"] = nullptr;
             j["speakerSegments"] = Json::array({s});
         },
         true,
         [](const auto& r, const auto& back) {
             // A flag set to null is read as absent and left out of the segment when it is
             // written, just as at the top level of the record.
             EXPECT_FALSE(r.speakerSegments->front().isImportant);
             EXPECT_FALSE(back["speakerSegments"][0].contains("isImportant"));
         }},
        {"action item without isCompleted fails",
         [&](Json& j) {
             Json a = action;
             a.erase("isCompleted");
             j["actionItems"] = Json::array({a});
         },
         false, nullptr},
        {"action item without assignee and due date", [&](Json& j) { j["actionItems"] = Json::array({action}); },
         true, [](const auto& r, const auto&) { EXPECT_FALSE(r.actionItems->front().assignee); }},
        {"chat sender of another word fails",
         [&](Json& j) {
             Json c = chat;
             c["sender"] = "User";
             j["chatMessages"] = Json::array({c});
         },
         false, nullptr},
        {"chat with updatedAt null",
         [&](Json& j) {
             Json c = chat;
             c["updatedAt"] = nullptr;
             j["chatMessages"] = Json::array({c});
         },
         true,
         [](const auto& r, const auto& back) {
             EXPECT_FALSE(r.chatMessages->front().updatedAt);
             EXPECT_FALSE(back["chatMessages"][0].contains("updatedAt"));
         }},
        {"original transcript without segment texts fails",
         [](Json& j) { j["originalTranscript"] = Json::parse(R"({"translatedTo":"German"})"); }, false, nullptr},
        {"original transcript without text",
         [](Json& j) { j["originalTranscript"] = Json::parse(R"({"translatedTo":"German","segmentTexts":{}})"); },
         true,
         [](const auto& r, const auto& back) {
             // The text is optional, but segmentTexts is not: an empty object is accepted, while
             // the row before this one, without the key, is refused.
             EXPECT_FALSE(r.originalTranscript->text);
             EXPECT_EQ(back["originalTranscript"], Json::parse(R"({"translatedTo":"German","segmentTexts":{}})"));
         }},
        {"template section missing points fails",
         [](Json& j) {
             j["templateSections"] = Json::parse(R"([{"id":"AAAAAAAA-0000-0000-0000-000000000003","title":"T"}])");
         },
         false, nullptr},
        {"file size beyond 64 bits fails", [](Json& j) { j["fileSizeBytes"] = 18446744073709551615ull; }, false,
         nullptr},
    };
    // The last row uses 18446744073709551615, twice the largest signed 64-bit value plus one; it
    // must be refused and not wrapped round to -1. The fatal check on the verdict ends the test at
    // the first wrong row, and the trace names that row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json object = minimalObject();
        c.change(object);
        const auto r = decodeBothWays(object);
        ASSERT_EQ(r.has_value(), c.decodes);
        if (r && c.check) c.check(*r, reencode(*r));
    }
}

// JSON has no notation for NaN or infinity. Encoding must throw, because anything written in their
// place would change the record or make it unreadable later. The message has to name the top-level
// key, even when the bad number sits deeper, as in the start time of a word.
TEST(AudioRecordingSession, NumberThatIsNotFiniteIsNotEncoded) {
    struct Case {
        const char* key;
        std::function<void(AudioRecordingSession&)> spoil;
    };
    const Case cases[] = {
        {"duration", [](auto& r) { r.duration = std::numeric_limits<double>::quiet_NaN(); }},
        {"waveformSamples", [](auto& r) { r.waveformSamples = std::vector<float>{INFINITY}; }},
        {"wordTimestamps", [](auto& r) { r.wordTimestamps->front().start = -INFINITY; }},
    };
    for (const auto& c : cases) {
        // A fresh record for each case, so one spoiled number cannot be the cause of the next
        // failure.
        AudioRecordingSession r = fullRecord();
        c.spoil(r);
        try {
            RecordingIndexCodec::encodeRecord(r);
            ADD_FAILURE() << c.key;
        } catch (const json::EncodeError& e) {
            EXPECT_NE(std::string(e.what()).find(c.key), std::string::npos) << e.what();
        }
    }
}

// Equality covers fields that are easy to leave out: a stamp moved by a millisecond, the stamps
// and writer names inside nested items, a waveform value changed from 0.5 to 0.51, and a space
// added to the title. Each change is made to its own copy of the base record.
TEST(AudioRecordingSession, EqualityCountsStampsAndCarriedFields) {
    const AudioRecordingSession base = fullRecord();
    const std::function<void(AudioRecordingSession&)> changes[] = {
        [](auto& r) { r.updatedAt = r.updatedAt->adding(0.001); },
        [](auto& r) { r.actionItems->front().updatedAt.reset(); },
        [](auto& r) { r.actionItems->front().summaryWrittenBy = "other"; },
        [](auto& r) { r.speakerSegments->front().importedAt.reset(); },
        [](auto& r) { r.chatMessages->front().updatedAt = Date{3}; },
        [](auto& r) { r.waveformSamples->back() = 0.51f; },
        [](auto& r) { r.title += " "; },
        [](auto& r) { r.keyPoints.reset(); },
    };
    for (const auto& change : changes) {
        AudioRecordingSession other = base;
        change(other);
        EXPECT_FALSE(other == base);
    }
    // Canonically equivalent texts are equal: composed and decomposed e-acute.
    AudioRecordingSession composed = base, decomposed = base;
    // The first title holds one composed letter, C3 A9; the second a plain e followed by the
    // combining accent CC 81. Their bytes differ, but the text is the same to a reader.
    composed.title = "Caf\xC3\xA9";
    decomposed.title = "Cafe\xCC\x81";
    EXPECT_TRUE(composed == decomposed);
    // Records that compare equal must hash alike, or a hash table would fail to find one by the
    // other. The hash must therefore treat both spellings as one, like the comparison does.
    EXPECT_EQ(fields::Hash{}(composed), fields::Hash{}(decomposed));
    EXPECT_EQ(fields::Hash{}(fullRecord()), fields::Hash{}(base));
    // A small c makes the titles differ: the comparison evens out how accents are stored, not
    // upper and lower case.
    decomposed.title = "cafe\xCC\x81";
    EXPECT_FALSE(composed == decomposed);
}

TEST(SpeakerInitials, TakesTheFirstLettersOfTheFirstTwoWords) {
    // Three words still give two letters, "AM" and not "AL". A name that is empty or all white
    // space gives "?". Letters outside ASCII are raised to upper case as well. The last literal is
    // split in two because D is a hex digit and would otherwise be read as part of the \x89
    // escape.
    const std::pair<const char*, const char*> cases[] = {
        {"ana lopez", "AL"}, {"ana", "A"},  {"ana maria lopez", "AM"}, {"", "?"},
        {"  \t\n ", "?"},    {" bo  x ", "BX"}, {"\xC3\xA9lise durand", "\xC3\x89" "D"},
    };
    for (const auto& [name, initials] : cases) EXPECT_EQ(speakerInitials(name), initials) << name;
    const auto derived = SpeakerSegment::make(Uuid::random(), "ana maria lopez", std::nullopt, 0, 1, "t");
    EXPECT_EQ(derived.speakerInitial, "AM");
    EXPECT_EQ(SpeakerSegment::make(Uuid::random(), " ", std::nullopt, 0, 1, "t").speakerInitial, "?");
    // Initials that are passed in are used as they are and not derived again, even if they do not
    // fit the name.
    EXPECT_EQ(SpeakerSegment::make(Uuid::random(), "ana", std::string("Z"), 0, 1, "t").speakerInitial, "Z");
}

TEST(ChatMessage, StampOnACopyMakesItDifferent) {
    // The date has microseconds, so the round trip at the end also checks that the fraction is
    // written in full.
    const ChatMessage m{Uuid::random(), ChatMessage::MessageSender::user, "Hi", Date{787654600.123456}, std::nullopt};
    ChatMessage stamped = m;
    stamped.updatedAt = Date{1};
    EXPECT_FALSE(stamped == m);
    EXPECT_FALSE(m.updatedAt);
    EXPECT_TRUE(json::decode<ChatMessage>(json::encode(m)) == m);
}

} // namespace
} // namespace nembit

namespace nembit {
namespace {

// A damaged index never crashes the reader: every cut and every flipped byte
// either still reads or fails with a decode error.
TEST(RecordingIndexCodec, DamagedIndexFailsCleanly) {
    // Three records are enough to place damage inside a record, between records and at both ends
    // of the list.
    std::string index = "[";
    for (int i = 0; i < 3; ++i) {
        AudioRecordingSession r = fullRecord();
        r.id = Uuid::random();
        // Escaped quotes and backslashes in the title mean that some cuts fall between a backslash
        // and the character it belongs to.
        r.title = "Quote \" and \\ backslash " + std::to_string(i);
        index += (i ? "," : "") + RecordingIndexCodec::encodeRecord(r);
    }
    index += "]";
    // Shows that the text is readable before it is damaged; otherwise the loops below would pass
    // without proving anything.
    ASSERT_EQ(RecordingIndexCodec::decodeIndex(std::make_shared<const std::string>(index)).records.size(), 3u);
    // Does not look at the result, since some damage leaves a readable index, such as a letter
    // changed inside a title. DecodeError alone is caught, so another exception would end the test
    // as a failure.
    auto attempt = [](std::string bytes) {
        try {
            RecordingIndexCodec::decodeIndex(std::make_shared<const std::string>(std::move(bytes)));
        } catch (const json::DecodeError&) {
        }
    };
    // Tries each shorter beginning of the text, from the empty one up to all but the closing
    // bracket.
    for (std::size_t cut = 0; cut < index.size(); ++cut) attempt(index.substr(0, cut));
    const char replacements[] = {'"', '\\', '{', '}', '[', ']', ',', ' ', 'x', '\0'};
    // Three and ten have no common factor, so the steps run through all ten replacements in turn:
    // position 0 gets the quote, 3 the closing brace, 6 the comma, 9 the zero byte, 12 the opening
    // brace.
    for (std::size_t at = 0; at < index.size(); at += 3) {
        std::string damaged = index;
        damaged[at] = replacements[at % std::size(replacements)];
        attempt(damaged);
    }
    // Of these short texts only "[]" is an index, one without records. The others are empty or
    // blank, cut off, not a list, followed by further text, or hold an element that lacks the
    // required keys.
    for (const char* text : {"", " ", "{}", "[", "[]", "[1]", "[{}]", "[null]", "[{\"id\":1}", "[] x", "[{}]]"}) {
        SCOPED_TRACE(text);
        if (std::string_view(text) == "[]")
            EXPECT_TRUE(RecordingIndexCodec::decodeIndex(std::make_shared<const std::string>(text)).records.empty());
        else
            EXPECT_THROW(RecordingIndexCodec::decodeIndex(std::make_shared<const std::string>(text)), json::DecodeError);
    }
}

} // namespace
} // namespace nembit

namespace nembit {
namespace {

// Keys and texts written with escapes read the same through both decoders.
TEST(RecordingIndexCodec, EscapedKeysAndTextsReadAlike) {
    // The plain title has to go first, or the object would carry the key twice once the escaped
    // one is put in.
    Json object = minimalObject();
    object.erase("title");
    std::string text = object.dump();
    text.insert(1, R"("\u0074itle":"Caf\u00e9 \"one\"",)");
    const AudioRecordingSession single = RecordingIndexCodec::decodeRecord(text);
    const auto whole = RecordingIndexCodec::decodeIndex(std::make_shared<const std::string>("[" + text + "]"));
    ASSERT_EQ(whole.records.size(), 1u);
    EXPECT_EQ(single.title, "Caf\xC3\xA9 \"one\"");
    EXPECT_TRUE(whole.records[0] == single);
}

} // namespace
} // namespace nembit

namespace nembit {
namespace {

// Quotes, backslashes and brackets inside texts, at every place across the
// scanner's 64-byte blocks, never end a record early; the list's read leaves
// out the details alone.
TEST(RecordingIndexCodec, TextsWithQuotesAndBracketsAnywhereSliceAndListWhole) {
    std::vector<AudioRecordingSession> records;
    std::string index = "[";
    // Seventy steps of one byte are more than a block of 64, so the special characters of the
    // title come to stand at each position within a block.
    for (int shift = 0; shift < 70; ++shift) {
        AudioRecordingSession r = fullRecord();
        r.id = Uuid::random();
        // The value ends in a backslash, which JSON writes as two right before the closing quote.
        // A scanner that took the second one as escaping that quote would run on into the next
        // field.
        r.title = std::string(std::size_t(shift), 'x') + "\\\"}]\\\\\" {[\\";
        // Puts 0 to 6 backslashes before a quote. Written out, n of them become 2n + 1 in a row,
        // for example 5 for n = 2. The count is odd each time, so the quote belongs to the text
        // and does not end it.
        r.summary = std::string(std::size_t(shift % 7), '\\') + "\"]}";
        // The text looks like the start of another field, which a plain search for the key would
        // mistake for the real one. Its quotes also make sure that the written form contains
        // escapes, as expected below.
        r.transcriptText = "\"wordTimestamps\":[" + std::string(std::size_t(shift % 5), '\\') + "\" end\n";
        r.wordTimestamps = std::vector<WordTimestamp>{{"}\"]", 0.5, 1, 0.5f}};
        index += (shift ? "," : "") + RecordingIndexCodec::encodeRecord(r);
        records.push_back(std::move(r));
    }
    index += "]";
    const auto slices = RecordingIndexCodec::sliceIndex(index);
    // Fatal, because the loop uses the position of a slice to find its record. One slice too many
    // or too few would shift all the comparisons after it.
    ASSERT_EQ(slices.size(), records.size());
    for (std::size_t i = 0; i < slices.size(); ++i) {
        // Set again for each record, as the decoders receive it by reference and the verdict on
        // one must not carry over to the next.
        bool canonical = true;
        // No room past the slice: each is read from a padded copy.
        const auto whole = RecordingIndexCodec::decodeSlice(slices[i].bytes, 0, RecordingIndexCodec::Fields::all, canonical);
        EXPECT_TRUE(whole == records[i]) << i;
        EXPECT_TRUE(canonical) << i;
        // Reads what a list of recordings shows, title and summary among it, and leaves the words,
        // the transcript and the speaker segments empty.
        AudioRecordingSession listed = RecordingIndexCodec::decodeListFields(slices[i], 0, canonical);
        EXPECT_EQ(listed.title, records[i].title);
        EXPECT_EQ(listed.summary, records[i].summary);
        EXPECT_FALSE(listed.wordTimestamps || listed.transcriptText || listed.speakerSegments);
        const auto written = RecordingIndexCodec::transcriptAsWritten(slices[i]);
        ASSERT_TRUE(written) << i;
        EXPECT_TRUE(written->escaped) << i;
        // What lies between the quotes still has its escapes; stringText undoes them and must
        // arrive at the text the record was built with.
        EXPECT_EQ(RecordingIndexCodec::stringText(written->inside), *records[i].transcriptText) << i;
        // Puts the left-out details into the listed record. It is given a temporary copy, so
        // records[i] is still whole for the comparison that follows, which shows that listing and
        // filling together lose nothing.
        RecordingIndexCodec::fillDetails(AudioRecordingSession(records[i]), listed);
        EXPECT_TRUE(listed == records[i]) << i;
    }
}

} // namespace
} // namespace nembit

namespace nembit {
namespace {

// A record's transcript is found as written without decoding the record: its
// own key, not one inside an array or object; none when it has none; nothing
// told when the key is written twice or the text is spaced.
TEST(RecordingIndexCodec, TheTranscriptIsFoundAsWrittenOrNotToldAtAll) {
    struct Case {
        const char* record;
        // There are three answers to tell apart. A text is the transcript with its escapes still
        // in it, an empty text means that the record has none, and nullopt means that the question
        // is left open. A caller must not take nullopt for a missing transcript.
        std::optional<std::string> transcript;
    } cases[] = {
        {R"({"a":1,"transcriptText":"we \"ship\" it\\","b":[1]})", std::string(R"(we \"ship\" it\\)")},
        {R"({"templateSections":[{"transcriptText":"nested"}],"transcriptText":"own"})", std::string("own")},
        {R"({"keyPoints":["\"transcriptText\":\"quoted\""],"title":"t"})", std::string()},
        {R"({"transcriptText":null})", std::string()},
        {R"({"title":"no transcript"})", std::string()},
        {R"({"transcriptText":"one","transcriptText":"two"})", std::nullopt},
        {R"({ "transcriptText" : "spaced" })", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::string index = std::string("[") + c.record + "]";
        // The records in the table lack required keys, yet each gives one slice: cutting goes by
        // the structure of the text and does not decode the fields.
        const auto slices = RecordingIndexCodec::sliceIndex(index);
        ASSERT_EQ(slices.size(), 1u) << c.record;
        const auto written = RecordingIndexCodec::transcriptAsWritten(slices[0]);
        // Turns the result into a string of its own before comparing, and keeps an unanswered
        // question apart from an empty transcript.
        EXPECT_EQ(written ? std::optional<std::string>(written->inside) : std::nullopt, c.transcript) << c.record;
        // The flag must agree with the text itself: it is set just when a backslash occurs, so an
        // unescaped transcript can be used without going through stringText.
        if (written) EXPECT_EQ(written->escaped, written->inside.find('\\') != std::string_view::npos) << c.record;
    }
    EXPECT_EQ(RecordingIndexCodec::stringText(R"(we \"ship\" \u00e9 it\\)"), "we \"ship\" \u00e9 it\\");
}

} // namespace
} // namespace nembit
