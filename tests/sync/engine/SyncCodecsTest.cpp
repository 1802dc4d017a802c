/*
 * Checks how recordings, folders and conversations are turned into JSON values for sync and read
 * back into records. Most tests build a record, encode it with a codec's object(), change the
 * value as another computer might have sent it, and decode it with record() under an id the caller
 * supplies. For recordings, record() also takes the copy already held here, or null, and the
 * folder where audio belongs, since the audio path, size and attachments are local facts that do
 * not travel. The tests share no state; those that need real files make their own temporary
 * folder.
 */
#include "sync/engine/ConversationSyncCodec.h"
#include "sync/engine/FolderSyncCodec.h"
#include "sync/engine/RecordingSyncCodec.h"

#include "library/sync/RecordingSync.h"
#include "library/sync/SyncDocument.h"
#include "library/sync/SyncJsonBridge.h"

#include <limits>
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

namespace fs = std::filesystem;

// The size and attachments are set to non-default values so that a test can tell whether they were
// kept, dropped or reset.
AudioRecordingSession recordingAt(const fs::path& audio) {
    AudioRecordingSession r;
    r.id = Uuid::random();
    r.title = "Planning";
    // Dates count seconds from the start of 2001 UTC, so 700000000.25 is written as
    // 2023-03-08T20:26:40.250Z. Quarters and halves are exact in binary, which keeps the expected
    // milliseconds free of rounding.
    r.createdAt = Date{700000000.25};
    r.localAudioURL = audio;
    r.fileSizeBytes = 4096;
    r.attachmentFileNames = std::vector<std::string>{"slides.pdf"};
    r.highlights = std::vector<HighlightMoment>{};
    r.updatedAt = Date{700000100.5};
    return r;
}

TEST(RecordingSyncCodec, ValueCarriesTheAudioNameOnlyAndSyncDates) {
    const auto r = recordingAt("/data/Documents/Recordings/Import_abc.wav");
    const auto value = RecordingSyncCodec::object(r);
    EXPECT_EQ(*value.at("audioFileName").string(), "Import_abc.wav");
    for (const char* key : {"localAudioURL", "fileSizeBytes", "attachmentFileNames"}) EXPECT_FALSE(value.count(key)) << key;
    EXPECT_EQ(*value.at("createdAt").string(), "2023-03-08T20:26:40.250Z");
    EXPECT_EQ(*value.at("updatedAt").string(), "2023-03-08T20:28:20.500Z");
    EXPECT_EQ(*value.at("id").string(), r.id.toString());
}

// A record's words are made into values directly: the value is the one the
// field codecs give, odd numbers and text included, and a number that cannot
// be written still fails.
TEST(RecordingSyncCodec, WordsEncodeAsTheFieldCodecsWriteThem) {
    // No list and an empty list are separate cases, because an optional field can be absent or
    // present with nothing in it.
    const std::vector<std::pair<const char*, std::optional<std::vector<WordTimestamp>>>> cases = {
        {"none", std::nullopt},
        {"empty", std::vector<WordTimestamp>{}},
        {"plain", std::vector<WordTimestamp>{{"hello", 0.2, 0.5, 0.93f}, {"world", 0.55, 1.0, 1.0f}}},
        {"odd", std::vector<WordTimestamp>{{"", 0, 0, 0}, {"caf\u00e9 \"x\"", 1e-9, 3600.123456789, 0.1f},
                                           {"\U0001F600", 1e15, -0.0, 3.4e38f}}},
    };
    for (const auto& [name, words] : cases) {
        SCOPED_TRACE(name);
        auto r = recordingAt("/data/Documents/Recordings/a.wav");
        r.wordTimestamps = words;
        // The two encoders are compared with each other rather than with fixed text, so a change
        // to how one writes numbers or strings must be made in the other too.
        EXPECT_EQ(RecordingSync::jsonObject(r), SyncCoding::jsonObject(r));
    }
    auto bad = recordingAt("/data/Documents/Recordings/a.wav");
    // JSON has no way to write infinity, so encoding has to throw rather than produce a value.
    bad.wordTimestamps = std::vector<WordTimestamp>{{"x", 0, std::numeric_limits<double>::infinity(), 0}};
    EXPECT_THROW(RecordingSyncCodec::object(bad), std::exception);
}

TEST(RecordingSyncCodec, PulledNamesBecomeSafePlacesInsideRecordings) {
    test::TempDir dir;
    const fs::path folder = dir / "Recordings";
    fs::create_directories(folder);
    const Uuid id = Uuid::random();
    const std::string idText = id.toString();
    struct Case {
        std::optional<JSONValue> name;
        std::string file;
    };
    // The limit applies to the name as sent, before the id is put in front: 200 characters pass,
    // 201 do not.
    const std::string longest(200, 'a'), tooLong(201, 'a');
    // A usable name gets the id and a dash in front, unless it already starts with the id, so a
    // name that has been through this once is not prefixed again. A missing, non-text, empty,
    // dotted, overlong or separator-bearing name falls back to the id plus .wav instead of failing
    // the read. The explicit length 7 keeps the zero byte inside the string; without it the text
    // would end after "a".
    const std::vector<Case> cases{
        {JSONValue("meeting.wav"), idText + "-meeting.wav"},
        {JSONValue(idText + "-meeting.wav"), idText + "-meeting.wav"},
        {JSONValue(idText + ".wav"), idText + ".wav"},
        {std::nullopt, idText + ".wav"},
        {JSONValue(3), idText + ".wav"},
        {JSONValue(""), idText + ".wav"},
        {JSONValue("."), idText + ".wav"},
        {JSONValue(".."), idText + ".wav"},
        {JSONValue(".hidden.wav"), idText + ".wav"},
        {JSONValue("../escape.wav"), idText + ".wav"},
        {JSONValue("a/b.wav"), idText + ".wav"},
        {JSONValue("a\\b.wav"), idText + ".wav"},
        {JSONValue(std::string("a\0b.wav", 7)), idText + ".wav"},
        {JSONValue(tooLong), idText + ".wav"},
        {JSONValue(longest), idText + "-" + longest},
    };
    auto value = RecordingSyncCodec::object(recordingAt("/elsewhere/x.wav"));
    // What the sender says of its own files is never used.
    value["localAudioURL"] = "file:///etc/passwd";
    value["fileSizeBytes"] = 99;
    value["attachmentFileNames"] = JSONValue::Array{JSONValue("../../secret")};
    // A different id inside the value must lose to the one passed to record().
    value["id"] = Uuid::random().toString();
    for (const auto& c : cases) {
        // Each case starts from a fresh copy, so a name set or erased for one does not leak into
        // the next.
        auto pulled = value;
        if (c.name) pulled["audioFileName"] = *c.name;
        else pulled.erase("audioFileName");
        // Null means no copy is held here, so the size comes out as 0 and the attachments as
        // absent, whatever the value says.
        const auto record = RecordingSyncCodec::record(pulled, id, nullptr, folder);
        EXPECT_EQ(record.localAudioURL, folder / c.file) << c.file.substr(0, 60);
        EXPECT_EQ(record.id, id);
        EXPECT_EQ(record.fileSizeBytes, 0);
        EXPECT_FALSE(record.attachmentFileNames);
        EXPECT_EQ(record.title, "Planning");
    }
}

TEST(RecordingSyncCodec, APlantedLinkInRecordingsDoesNotLeadOut) {
    test::TempDir dir;
    const fs::path folder = dir / "Recordings";
    fs::create_directories(folder);
    const Uuid id = Uuid::random();
    test::writeFile(dir / "outside.wav", "RIFF");
    // The link sits exactly where "meeting.wav" would be placed for this id, and its target
    // exists, so it resolves to a file outside the folder. The codec must then choose the plain id
    // name.
    fs::create_symlink(dir / "outside.wav", folder / (id.toString() + "-meeting.wav"));
    auto value = RecordingSyncCodec::object(recordingAt("/x/meeting.wav"));
    const auto record = RecordingSyncCodec::record(value, id, nullptr, folder);
    EXPECT_EQ(record.localAudioURL, folder / (id.toString() + ".wav"));
}

TEST(RecordingSyncCodec, HeldRecordingKeepsItsOwnFilesAndRoundTrips) {
    const auto held = recordingAt("/data/Documents/Recordings/mine.wav");
    // The copy keeps the id and dates, so the title is the only shared field that should change;
    // the path, size and attachments differ to show that they are not taken over.
    auto other = held;
    other.title = "Renamed elsewhere";
    other.localAudioURL = "/other/Recordings/theirs.wav";
    other.fileSizeBytes = 1;
    other.attachmentFileNames.reset();
    // With a held copy the audio path comes from it, so the folder argument has no effect on the
    // result.
    const auto record = RecordingSyncCodec::record(RecordingSyncCodec::object(other), held.id, &held, "/unused");
    EXPECT_EQ(record.localAudioURL, held.localAudioURL);
    EXPECT_EQ(record.fileSizeBytes, 4096);
    EXPECT_EQ(record.attachmentFileNames, held.attachmentFileNames);
    EXPECT_EQ(record.title, "Renamed elsewhere");
    auto expected = held;
    expected.title = "Renamed elsewhere";
    // Encoded values leave out size and attachments, which is why those are checked separately
    // above.
    EXPECT_EQ(RecordingSyncCodec::object(record), RecordingSyncCodec::object(expected));
}

TEST(RecordingSyncCodec, ABadDateFailsTheRead) {
    auto value = RecordingSyncCodec::object(recordingAt("/r/a.wav"));
    // A number where date text belongs is an error, unlike a wrongly typed audio name, which has a
    // fallback.
    value["createdAt"] = 700000000;
    EXPECT_ANY_THROW(RecordingSyncCodec::record(value, Uuid::random(), nullptr, "/r"));
}

TEST(RecordingSyncCodec, OnlyTheSamplesStayLocal) {
    // The whole file name must match, including case, and the numbers are not a range: 1 and 3
    // stay local, 2 does not.
    for (const char* name : {"sample_meeting_1.wav", "pocket_hardware_dump.wav", "sample_meeting_3.wav"})
        EXPECT_TRUE(RecordingSyncCodec::staysLocal(recordingAt(fs::path("/r") / name))) << name;
    for (const char* name : {"sample_meeting_2.wav", "Sample_meeting_1.wav", "x-pocket_hardware_dump.wav"})
        EXPECT_FALSE(RecordingSyncCodec::staysLocal(recordingAt(fs::path("/r") / name))) << name;
}

TEST(FolderAndConversationSyncCodecs, RoundTripUnderTheItemsId) {
    ClientFolder folder{Uuid::random(), "Acme", "#FF0000", "Notes", std::vector<std::string>{"Acme", "Zed"},
                        Date{700000000.125}, Date{700000001}};
    const auto folderValue = FolderSyncCodec::object(folder);
    EXPECT_EQ(*folderValue.at("createdAt").string(), "2023-03-08T20:26:40.125Z");
    const Uuid otherId = Uuid::random();
    auto moved = folderValue;
    // Without an id in the value, the record still gets the one passed in.
    moved.erase("id");
    auto expected = folder;
    expected.id = otherId;
    EXPECT_EQ(FolderSyncCodec::record(moved, otherId), expected);
    EXPECT_EQ(FolderSyncCodec::record(folderValue, folder.id), folder);

    LibraryConversation chat{Uuid::random(), Uuid::random(), Date{700000000}, Date{700000002.5},
                             {ChatMessage{Uuid::random(), ChatMessage::MessageSender::user, "Hi", Date{700000001},
                                          Date{700000001}}}};
    const auto chatValue = ConversationSyncCodec::object(chat);
    EXPECT_EQ(*chatValue.at("updatedAt").string(), "2023-03-08T20:26:42.500Z");
    auto wrongId = chatValue;
    wrongId["id"] = Uuid::random().toString();
    EXPECT_EQ(ConversationSyncCodec::record(wrongId, chat.id), chat);
    auto noDate = chatValue;
    // A missing creation date throws; no default is filled in.
    noDate.erase("createdAt");
    EXPECT_ANY_THROW(ConversationSyncCodec::record(noDate, chat.id));
}

} // namespace
} // namespace nembit
