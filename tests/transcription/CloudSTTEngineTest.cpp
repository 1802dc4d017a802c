#include "transcription/CloudSTTEngine.h"

#include "app/KeychainStore.h"
#include "base/Json.h"
#include "base/UserDefaults.h"
#include "platform/http/HttpClient.h"
#include "platform/secrets/MemorySecretBackend.h"
#include "support/FakeTranscriptionAccess.h"
#include "support/RawHttpStandIn.h"
#include "support/TempDir.h"
#include "transcription/CloudSTTError.h"

#include <gtest/gtest.h>

#include <regex>

namespace nembit {
namespace {

namespace fs = std::filesystem;
using test::FakeTranscriptionAccess;
using test::MultipartPart;
using test::RawHttpStandIn;
using Word = CloudSTTEngine::SpokenWord;

// ---- timed words into speaker segments

struct Segment {
    std::string label;
    std::string text;
    double start, end;
};

// Copies the engine's segments into plain fields and, on the way, holds each one to the rule that
// its initial equals speakerInitials of its name, so the tests below need not repeat that check.
std::vector<Segment> grouped(const std::vector<Word>& words) {
    std::vector<Segment> out;
    for (const auto& s : CloudSTTEngine::speakerSegments(words)) {
        EXPECT_EQ(s.speakerInitial, speakerInitials(s.speakerName));
        out.push_back({s.speakerName, s.text, s.startTime, s.endTime});
    }
    return out;
}

TEST(SpeakerSegments, GroupsConsecutiveWordsOfOneSpeaker) {
    // Neither blank entry of speaker_1 may split or open a segment: the spacing at 0.4 leaves
    // "Hello" and "there" joined, and the blank word at 0.9 is dropped. A word without a type
    // still counts as a word.
    const auto segments = grouped({{"Hello", "word", 0.0, 0.4, "speaker_0"},
                                   {" ", "spacing", 0.4, 0.5, "speaker_1"},
                                   {"there", std::nullopt, 0.5, 0.9, "speaker_0"},
                                   {"  ", "word", 0.9, 1.0, "speaker_1"},
                                   {"Hi", "word", 1.2, 1.5, "speaker_1"}});
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].label, "Speaker 1");
    EXPECT_EQ(segments[0].text, "Hello there");
    EXPECT_DOUBLE_EQ(segments[0].start, 0.0);
    // The end moves with the last word taken in: 0.4 after "Hello", 0.9 after "there".
    EXPECT_DOUBLE_EQ(segments[0].end, 0.9);
    EXPECT_EQ(segments[1].label, "Speaker 2");
    EXPECT_EQ(segments[1].text, "Hi");
    // This is the start of "Hi". Had the blank word before it opened the segment, the start would
    // be 0.9.
    EXPECT_DOUBLE_EQ(segments[1].start, 1.2);
    EXPECT_DOUBLE_EQ(segments[1].end, 1.5);
}

TEST(SpeakerSegments, MissingTimesAndIdsCarryOver) {
    // A first word without times starts at 0 and ends at 0 until a later end arrives.
    auto segments = grouped({{"one", "word", std::nullopt, std::nullopt, std::nullopt}});
    ASSERT_EQ(segments.size(), 1u);
    // A missing id gets the same label as speaker_0.
    EXPECT_EQ(segments[0].label, "Speaker 1");
    EXPECT_DOUBLE_EQ(segments[0].start, 0);
    EXPECT_DOUBLE_EQ(segments[0].end, 0);

    // Words without an id and words of speaker_0 share a label but stay apart;
    // a new segment without a start begins where the last one ended.
    segments = grouped({{"a", "word", 1.0, 2.0, std::nullopt},
                        {"b", "word", std::nullopt, std::nullopt, "speaker_0"},
                        {"c", "word", std::nullopt, 3.5, "speaker_0"}});
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].label, "Speaker 1");
    EXPECT_EQ(segments[1].label, "Speaker 1");
    // "b" has no start, so the end of "a" is carried over.
    EXPECT_DOUBLE_EQ(segments[1].start, 2.0);
    // "b" has no end either; the segment gets its end from "c".
    EXPECT_DOUBLE_EQ(segments[1].end, 3.5);
    EXPECT_EQ(segments[1].text, "b c");

    // Ids compare as whole strings: speaker_1 and speaker_01 are two speakers.
    segments = grouped({{"x", "word", 0.0, 1.0, "speaker_1"}, {"y", "word", 1.0, 2.0, "speaker_01"}});
    ASSERT_EQ(segments.size(), 2u);
    // Both ids read as the number 1, and 1 + 1 gives the same label. The label is therefore no key
    // for telling speakers apart; the id is.
    EXPECT_EQ(segments[0].label, "Speaker 2");
    EXPECT_EQ(segments[1].label, "Speaker 2");

    EXPECT_TRUE(grouped({}).empty());
    // Spacing alone opens no segment, even with times and a speaker.
    EXPECT_TRUE(grouped({{" ", "spacing", 0.0, 0.1, "speaker_0"}}).empty());
}

// A label is the number after "speaker_" plus one, so speaker_41 becomes "Speaker 42". The prefix
// counts capitals, the number may carry a sign, and the whole rest must be a number; an id that
// fails any of this is shown as it stands. At the lower limit, -9223372036854775808 + 1 gives
// -9223372036854775807.
TEST(SpeakerSegments, LabelsFromIds) {
    const std::pair<const char*, const char*> cases[] = {
        {"speaker_0", "Speaker 1"},
        {"speaker_41", "Speaker 42"},
        {"speaker_+4", "Speaker 5"},
        {"speaker_-1", "Speaker 0"},
        {"speaker_", "speaker_"},
        {"speaker_x", "speaker_x"},
        {"speaker_1a", "speaker_1a"},
        {"Speaker_3", "Speaker_3"},
        {"alice", "alice"},
        // The largest number has no successor, and a number past it is not one.
        {"speaker_9223372036854775807", "speaker_9223372036854775807"},
        {"speaker_9223372036854775806", "Speaker 9223372036854775807"},
        {"speaker_99999999999999999999", "speaker_99999999999999999999"},
        {"speaker_-9223372036854775808", "Speaker -9223372036854775807"},
    };
    for (const auto& [id, label] : cases) EXPECT_EQ(CloudSTTEngine::speakerLabel(id), label) << id;
}

// ---- the ElevenLabs and OpenAI routes through a stand-in

struct Rig {
    // The order of these members matters: each is built from those above it and destroyed before
    // them, so the engine goes first and the folder last.
    test::TempDir dir;
    HttpClient http{[] {
        HttpClient::Options options;
        options.allowLoopbackHttp = true;
        return options;
    }()};
    UserDefaults defaults{fs::path()};
    // Kept as a shared pointer beside the keychain, so that a test can look into the backend
    // itself.
    std::shared_ptr<MemorySecretBackend> secrets = std::make_shared<MemorySecretBackend>();
    KeychainStore keychain{secrets, std::make_shared<AbsentSecretBackend>()};
    FakeTranscriptionAccess access;
    RawHttpStandIn::Reply reply;
    RawHttpStandIn peer{[this](const RawHttpStandIn::Request&) { return reply; }};
    CloudSTTEngine engine{{http, keychain, defaults, access, nullptr, {peer.baseUrl(), peer.baseUrl()}}};

    // Writes a recording into the rig's folder and returns its path. The length 13 is given
    // because the default bytes hold a NUL, at which a string built from the bare literal would
    // end after "RIFF".
    fs::path audio(const std::string& name, const std::string& bytes = std::string("RIFF\0\x01\xff audio", 13)) {
        test::writeFile(dir / name, bytes);
        return dir / name;
    }
    // The one request the stand-in saw, its multipart body read strictly.
    std::vector<MultipartPart> parts(RawHttpStandIn::Request* out = nullptr) {
        auto seen = peer.requests();
        // A rig used for two calls fails here, so tests that read parts make one call for each
        // rig.
        EXPECT_EQ(seen.size(), 1u);
        // EXPECT does not end the function, and front() on an empty list would be undefined.
        if (seen.empty()) return {};
        const auto& request = seen.front();
        // Filled in before the checks below, for tests that also look at the target and the
        // headers.
        if (out) *out = request;
        // The boundary has to be "Boundary-" and an upper-case UUID in groups of 8, 4, 4, 4 and 12
        // digits. The brackets capture it without the text before it, ready for the body parser.
        static const std::regex form("multipart/form-data; boundary=(Boundary-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-"
                                     "[0-9A-F]{4}-[0-9A-F]{12})");
        std::smatch m;
        // A named string, because the match results point into it and are read again after the
        // match.
        const std::string type = request.header("Content-Type");
        EXPECT_TRUE(std::regex_match(type, m, form)) << type;
        EXPECT_EQ(request.headerCount("Content-Type"), 1u);
        return test::parseMultipartStrictly(request.body, m[1]);
    }
};

// Contents of the text fields with this name, in the order they were sent. File parts are left
// out, so a file part cannot pass for a field.
std::vector<std::string> values(const std::vector<MultipartPart>& parts, const std::string& name) {
    std::vector<std::string> out;
    for (const auto& p : parts)
        if (p.name == name && !p.isFile) out.push_back(p.content);
    return out;
}

// The order of the fields, with a run of one name given once: a hundred keyterms in a row show as
// a single "keyterms". A name that came back later would be listed again, so the comparison also
// proves that repeated fields stay together.
std::vector<std::string> names(const std::vector<MultipartPart>& parts) {
    std::vector<std::string> out;
    for (const auto& p : parts)
        if (out.empty() || out.back() != p.name) out.push_back(p.name);
    return out;
}

// "term 0" up to "term count - 1", all different, so a dropped or reordered term shows up.
std::vector<std::string> vocabularyOf(int count) {
    std::vector<std::string> v;
    for (int i = 0; i < count; ++i) v.push_back("term " + std::to_string(i));
    return v;
}

TEST(CloudSTTEngine, ElevenLabsSendsTheFormAndGroupsSpeakers) {
    Rig rig;
    rig.access.allowed = {TranscriptionEngineMode::elevenLabs};
    // The blanks and the line break must be gone by the time the key is sent: the header below is
    // expected to be "el-key".
    ASSERT_TRUE(rig.engine.setElevenLabsKey("  el-key\n"));
    rig.reply.body = R"({"text":"Hi there. Yes.","words":[
        {"text":"Hi","type":"word","start":0.1,"end":0.3,"speaker_id":"speaker_0"},
        {"text":" ","type":"spacing","start":0.3,"end":0.35,"speaker_id":"speaker_0"},
        {"text":"there.","type":"word","start":0.35,"end":0.8,"speaker_id":"speaker_0"},
        {"text":"Yes.","type":"word","start":1.0,"end":1.4,"speaker_id":"speaker_1"}]})";
    // The bytes include a NUL, a line break and something that looks like the start of a boundary
    // line. They must arrive unchanged, so the length is given here too.
    const std::string audio("RIFF\0\r\n--Boundary \xff\xfe", 19);
    const auto result = rig.engine.transcribe(rig.audio("Meeting.M4A", audio), TranscriptionEngineMode::elevenLabs,
                                              vocabularyOf(150), std::string("de"));

    // The text is the reply's own text member; the words feed the speaker segments.
    EXPECT_EQ(result.text, "Hi there. Yes.");
    ASSERT_EQ(result.speakers.size(), 2u);
    EXPECT_EQ(result.speakers[0].speakerName, "Speaker 1");
    EXPECT_EQ(result.speakers[0].text, "Hi there.");
    EXPECT_EQ(result.speakers[1].speakerName, "Speaker 2");

    RawHttpStandIn::Request request;
    const auto parts = rig.parts(&request);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/v1/speech-to-text");
    EXPECT_EQ(request.header("xi-api-key"), "el-key");
    // This route carries its key in xi-api-key and sends no bearer token.
    EXPECT_EQ(request.header("Authorization"), "");
    // The file comes last, which is why the tests reach it with parts.back().
    EXPECT_EQ(names(parts), (std::vector<std::string>{"model_id", "diarize", "keyterms", "language_code", "file"}));
    EXPECT_EQ(values(parts, "model_id"), std::vector<std::string>{"scribe_v3"});
    EXPECT_EQ(values(parts, "diarize"), std::vector<std::string>{"true"});
    // Of the 150 terms given, the first 100 are sent, "term 0" to "term 99", each as a field of
    // its own.
    const auto expectedTerms = vocabularyOf(100);
    EXPECT_EQ(values(parts, "keyterms"), expectedTerms);
    EXPECT_EQ(values(parts, "language_code"), std::vector<std::string>{"de"});
    const auto& file = parts.back();
    EXPECT_TRUE(file.isFile);
    // The name keeps its capitals, while the type below is found from the ending without regard to
    // case.
    EXPECT_EQ(file.fileName, "Meeting.M4A");
    EXPECT_EQ(file.contentType, "audio/mp4");
    EXPECT_EQ(file.content, audio);
}

// Unlike the ElevenLabs route, this one has no limit of 100 terms: all 150 go into a single prompt
// field. Its key comes from the access object, not from setElevenLabsKey.
TEST(CloudSTTEngine, OpenAISendsOnePromptWithEveryTerm) {
    Rig rig;
    rig.access.allowed = {TranscriptionEngineMode::openAI};
    rig.access.openAI = "sk-test";
    rig.reply.body = R"({"text":"Hello from OpenAI."})";
    const auto result = rig.engine.transcribe(rig.audio("Meeting.M4A"), TranscriptionEngineMode::openAI,
                                              vocabularyOf(150), std::string("de"));
    EXPECT_EQ(result.text, "Hello from OpenAI.");
    // The reply has no words, so there is nothing to group by speaker.
    EXPECT_TRUE(result.speakers.empty());

    RawHttpStandIn::Request request;
    const auto parts = rig.parts(&request);
    EXPECT_EQ(request.target, "/v1/audio/transcriptions");
    EXPECT_EQ(request.header("Authorization"), "Bearer sk-test");
    EXPECT_EQ(names(parts), (std::vector<std::string>{"model", "response_format", "prompt", "language", "file"}));
    EXPECT_EQ(values(parts, "model"), std::vector<std::string>{"gpt-4o-transcribe"});
    EXPECT_EQ(values(parts, "response_format"), std::vector<std::string>{"json"});
    std::string joined;
    // Builds "term 0, term 1" and so on up to "term 149", with no separator before the first.
    for (const auto& t : vocabularyOf(150)) joined += (joined.empty() ? "" : ", ") + t;
    EXPECT_EQ(values(parts, "prompt"), std::vector<std::string>{joined});
    EXPECT_EQ(values(parts, "language"), std::vector<std::string>{"de"});
    // The same .M4A file goes out as audio/mp4 to ElevenLabs, but as audio/wav here.
    EXPECT_EQ(parts.back().contentType, "audio/wav");
    EXPECT_EQ(parts.back().fileName, "Meeting.M4A");
}

TEST(CloudSTTEngine, NoVocabularyAndNoLanguageSendNoSuchFields) {
    // No language, an empty one and "auto" all have to leave the field out, not send it with an
    // empty or "auto" value.
    for (const std::optional<std::string>& language : {std::optional<std::string>(), std::optional<std::string>(""),
                                                        std::optional<std::string>("auto")}) {
        for (auto mode : {TranscriptionEngineMode::elevenLabs, TranscriptionEngineMode::openAI}) {
            // A new rig for each of the six combinations, because parts() accepts exactly one
            // request.
            Rig rig;
            rig.access.allowed = {mode};
            rig.access.openAI = "sk";
            rig.engine.setElevenLabsKey("k");
            rig.reply.body = R"({"text":"ok"})";
            const auto result = rig.engine.transcribe(rig.audio("take.mp3"), mode, {}, language);
            EXPECT_EQ(result.text, "ok");
            EXPECT_TRUE(result.speakers.empty()); // an ElevenLabs reply without words
            const auto parts = rig.parts();
            const auto sent = names(parts);
            // What remains are the fixed fields and the file; no empty prompt or keyterms field
            // may appear.
            const std::vector<std::string> expected =
                mode == TranscriptionEngineMode::openAI ? std::vector<std::string>{"model", "response_format", "file"}
                                                        : std::vector<std::string>{"model_id", "diarize", "file"};
            EXPECT_EQ(sent, expected);
            EXPECT_EQ(parts.back().contentType, "audio/mpeg");
        }
    }
}

TEST(CloudSTTEngine, FileNamesAndTermsCannotBreakThePartHeaders) {
    Rig rig;
    rig.access.allowed = {TranscriptionEngineMode::elevenLabs};
    rig.engine.setElevenLabsKey("k");
    rig.reply.body = R"({"text":"ok"})";
    // A term that tries to close its own part and open a second model_id field.
    const std::string trick = "x\"\r\nContent-Disposition: form-data; name=\"model_id\"\r\n\r\nevil";
    rig.engine.transcribe(rig.audio("we\"ird\r\nname.wav"), TranscriptionEngineMode::elevenLabs, {trick},
                          std::nullopt);
    const auto parts = rig.parts();
    // Still one value: if the line breaks in the term or the file name had opened a new part,
    // "evil" would turn up here as a second model_id.
    EXPECT_EQ(values(parts, "model_id"), std::vector<std::string>{"scribe_v3"});
    // A term is part content, where quotes and line breaks are harmless, so it arrives unescaped.
    EXPECT_EQ(values(parts, "keyterms"), std::vector<std::string>{trick});
    // The file name stands inside a quoted header value, so the quote becomes %22, the carriage
    // return %0D and the line feed %0A.
    EXPECT_EQ(parts.back().fileName, "we%22ird%0D%0Aname.wav");
    EXPECT_EQ(parts.back().contentType, "audio/wav");
}

// Any ending without a type of its own falls back to audio/wav. For OpenAI, mp3 is the one ending
// here that gets another type. The dot is needed: a file called just "mp3" counts as having no
// ending.
TEST(CloudSTTEngine, MimeTypesByLowerCasedName) {
    struct Case {
        const char* name;
        const char* elevenLabs;
        const char* openAI;
    };
    for (const auto& c : std::initializer_list<Case>{{"a.mp3", "audio/mpeg", "audio/mpeg"},
                                                     {"a.M4A", "audio/mp4", "audio/wav"},
                                                     {"a.mp4", "audio/mp4", "audio/wav"},
                                                     {"a.AAC", "audio/aac", "audio/wav"},
                                                     {"a.wav", "audio/wav", "audio/wav"},
                                                     {"mp3", "audio/wav", "audio/wav"},
                                                     {"a.flac", "audio/wav", "audio/wav"}}) {
        EXPECT_EQ(CloudSTTEngine::elevenLabsMimeType(c.name), c.elevenLabs) << c.name;
        EXPECT_EQ(CloudSTTEngine::openAIMimeType(c.name), c.openAI) << c.name;
    }
}

TEST(CloudSTTEngine, RefusalsComeBeforeAnythingIsSent) {
    Rig rig;
    const auto file = rig.audio("a.wav");
    // Consent is tested before the key: no consent and no key fails on consent.
    try {
        rig.engine.transcribe(file, TranscriptionEngineMode::openAI, {}, std::nullopt);
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "consent required: OpenAI (gpt-4o-transcribe)");
    }
    // With consent given and the key left empty, the next refusal can come from the missing key
    // alone.
    rig.access.allowed = {TranscriptionEngineMode::openAI, TranscriptionEngineMode::elevenLabs};
    rig.access.openAI = "";
    struct Case {
        TranscriptionEngineMode mode;
        const char* sentence;
    };
    // The sentence names the service whose key is missing. The on-device mode has no such service
    // and gets the general wording.
    for (const auto& c : std::initializer_list<Case>{
             {TranscriptionEngineMode::openAI,
              "There is no OpenAI key, so the recording is transcribed on this computer instead."},
             {TranscriptionEngineMode::elevenLabs,
              "There is no ElevenLabs key, so the recording is transcribed on this computer instead."},
             {TranscriptionEngineMode::onDeviceWhisper,
              "There is no cloud transcription key, so the recording is transcribed on this computer instead."}}) {
        try {
            rig.engine.transcribe(file, c.mode, {}, std::nullopt);
            FAIL();
        } catch (const CloudSTTError& e) {
            EXPECT_EQ(e.which(), CloudSTTError::Kind::missingKey);
            EXPECT_STREQ(e.what(), c.sentence);
        }
    }
    // Covers all four attempts above: the one without consent and the three without a key.
    EXPECT_TRUE(rig.peer.requests().empty());
}

// One rig serves several calls here, each with a reply set just before it.
TEST(CloudSTTEngine, ErrorRepliesCarryTheirFirstCharacters) {
    Rig rig;
    rig.access.allowed = {TranscriptionEngineMode::elevenLabs, TranscriptionEngineMode::openAI};
    rig.access.openAI = "sk";
    rig.engine.setElevenLabsKey("k");
    const auto file = rig.audio("a.wav");

    // The message quotes at most 200 characters of the body: of these 250, the 150 a's and the
    // first 50 b's remain.
    rig.reply = {401, std::string(150, 'a') + std::string(100, 'b')};
    try {
        rig.engine.transcribe(file, TranscriptionEngineMode::elevenLabs, {}, std::nullopt);
        FAIL();
    } catch (const CloudSTTError& e) {
        EXPECT_EQ(e.which(), CloudSTTError::Kind::httpError);
        EXPECT_EQ(e.status(), 401);
        EXPECT_EQ(std::string(e.what()),
                  "Cloud transcription failed (HTTP 401): " + std::string(150, 'a') + std::string(50, 'b'));
    }
    // A body that is not UTF-8 cannot be quoted, so "HTTP 500" takes its place.
    rig.reply = {500, "\xff\xfe not text"};
    try {
        rig.engine.transcribe(file, TranscriptionEngineMode::openAI, {}, std::nullopt);
        FAIL();
    } catch (const CloudSTTError& e) {
        EXPECT_STREQ(e.what(), "Cloud transcription failed (HTTP 500): HTTP 500");
    }
    rig.reply = {401, ""};
    try {
        rig.engine.transcribe(file, TranscriptionEngineMode::openAI, {}, std::nullopt);
        FAIL();
    } catch (const CloudSTTError& e) {
        EXPECT_STREQ(e.what(), "Cloud transcription failed (HTTP 401): ");
    }
    // A 2xx reply that is not the expected JSON is a decoding error, not "invalid response".
    rig.reply = {200, R"({"transcript":"no text member"})"};
    EXPECT_THROW(rig.engine.transcribe(file, TranscriptionEngineMode::openAI, {}, std::nullopt), json::DecodeError);
    // The text alone would do, but a word without its own text makes the whole reply undecodable.
    rig.reply = {200, R"({"text":"ok","words":[{"start":1}]})"};
    EXPECT_THROW(rig.engine.transcribe(file, TranscriptionEngineMode::elevenLabs, {}, std::nullopt),
                 json::DecodeError);
    EXPECT_THROW(rig.engine.transcribe(rig.dir / "missing.wav", TranscriptionEngineMode::openAI, {}, std::nullopt),
                 Error);
}

TEST(CloudSTTError, Sentences) {
    EXPECT_STREQ(CloudSTTError::invalidResponse().what(),
                 "Cloud transcription sent back an answer nembit could not read.");
    // The detail is appended as given, after the status.
    EXPECT_STREQ(CloudSTTError::httpError(503, "busy").what(), "Cloud transcription failed (HTTP 503): busy");
}

// ---- the ElevenLabs key and model list

TEST(ElevenLabsModels, KeyIsStoredTrimmedAndBlankDeletes) {
    Rig rig;
    EXPECT_EQ(rig.engine.elevenLabsKey(), "");
    // EXPECT_THROW checks the type but cannot look at the exception. The inner block checks the
    // kind and throws it on, so the outer check still sees it.
    EXPECT_THROW(
        {
            try {
                rig.engine.elevenLabsModels();
            } catch (const CloudSTTError& e) {
                EXPECT_EQ(e.which(), CloudSTTError::Kind::missingKey);
                throw;
            }
        },
        CloudSTTError);
    EXPECT_TRUE(rig.peer.requests().empty());
    rig.engine.setElevenLabsKey(" key ");
    EXPECT_EQ(rig.engine.elevenLabsKey(), "key");
    // Nothing is left after trimming, which means delete and not "store an empty key".
    rig.engine.setElevenLabsKey("   \n");
    EXPECT_EQ(rig.engine.elevenLabsKey(), "");
    // Asks the backend itself, because elevenLabsKey() gives the same answer for no entry and for
    // an empty one.
    EXPECT_FALSE(rig.secrets->contains(CloudSTTEngine::elevenLabsKeyName));
}

TEST(ElevenLabsModels, CheckKeepsTheStoredModelListed) {
    struct Case {
        const char* name;
        // None means no model was ever chosen, so the default applies.
        std::optional<std::string> stored;
        std::string reply;
        std::optional<std::string> after; // none: nothing written
    };
    // If the model in use is missing from the list, the newest scribe model replaces it: the
    // default scribe_v3 gives way to scribe_v2 in the first row. Ids of other families, such as
    // eleven_v2, are passed over. A reply with one bad row is dropped as a whole, so scribe_v1
    // stays although scribe_v2 could be read from it.
    const std::vector<Case> cases{
        {"default not listed", std::nullopt, R"([{"model_id":"scribe_v1"},{"model_id":"scribe_v2"}])", "scribe_v2"},
        {"stored and listed", "scribe_v1", R"([{"model_id":"scribe_v1"},{"model_id":"scribe_v2"}])", "scribe_v1"},
        {"capitals count", "scribe_v1", R"([{"model_id":"SCRIBE_X"},{"model_id":"eleven_v2","name":"n"}])",
         "SCRIBE_X"},
        {"version numbers sort as numbers", std::nullopt,
         R"([{"model_id":"scribe_v2"},{"model_id":"scribe_v10"},{"model_id":"scribe_v9"}])", "scribe_v10"},
        {"an object, not a list", "scribe_v1", R"({"model_id":"scribe_v2"})", "scribe_v1"},
        {"a row without an id", "scribe_v1", R"([{"model_id":"scribe_v2"},{"name":"x"}])", "scribe_v1"},
        {"no scribe model", std::nullopt, R"([{"model_id":"eleven_multilingual_v2"}])", std::nullopt},
        {"not JSON", std::nullopt, "<html>", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each row keeps the stored model and the count of requests apart.
        Rig rig;
        rig.engine.setElevenLabsKey("el");
        if (c.stored) rig.engine.setElevenLabsModel(*c.stored);
        rig.reply.body = c.reply;
        // Must not throw for any row, not even for the HTML one: an unusable list is no error as
        // long as the status is good.
        rig.engine.elevenLabsModels();
        // Reads the stored value and not elevenLabsModel(), which falls back to the default and
        // would hide whether anything was written.
        EXPECT_EQ(rig.defaults.string(CloudSTTEngine::elevenLabsModelKey), c.after);
        const auto seen = rig.peer.requests();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].method, "GET");
        EXPECT_EQ(seen[0].target, "/v1/models");
        EXPECT_EQ(seen[0].header("xi-api-key"), "el");
        EXPECT_EQ(rig.engine.elevenLabsKey(), "el");
    }
}

TEST(ElevenLabsModels, RefusedKeyReportsTheFirstCharacters) {
    Rig rig;
    rig.engine.setElevenLabsKey("bad");
    rig.reply = {401, std::string(500, 'x')};
    try {
        rig.engine.elevenLabsModels();
        FAIL();
    } catch (const CloudSTTError& e) {
        EXPECT_EQ(e.status(), 401);
        // This call quotes 160 characters of the body, fewer than the 200 of a failed
        // transcription.
        EXPECT_EQ(std::string(e.what()), "Cloud transcription failed (HTTP 401): " + std::string(160, 'x'));
    }
    // A refusal does not delete the key, and no model is written: the default still applies.
    EXPECT_EQ(rig.engine.elevenLabsKey(), "bad");
    EXPECT_EQ(rig.engine.elevenLabsModel(), "scribe_v3");
}

// Compared as text, scribe_v10 would sort beside scribe_v1; as numbers, 10 is above 9. Where one
// id begins with the whole of another, the longer one comes first: scribe_v2_beta before
// scribe_v2, and plain "scribe" last.
TEST(ElevenLabsModels, NewestFirstComparesDigitRunsAsNumbers) {
    std::vector<std::string> ids{"scribe_v1", "scribe_v10", "scribe_v2", "scribe_v2_beta", "scribe", "scribe_v9"};
    CloudSTTEngine::sortModelIdsNewestFirst(ids);
    EXPECT_EQ(ids, (std::vector<std::string>{"scribe_v10", "scribe_v9", "scribe_v2_beta", "scribe_v2", "scribe_v1",
                                             "scribe"}));
}

// ---- the engine choice

TEST(TranscriptionEngineChoice, EffectiveNeedsKeyAndAnswer) {
    // effective() turns the chosen engine into the one that can be used now and falls back to
    // on-device. The steps below add one condition at a time, so their order matters.
    Rig rig;
    using enum TranscriptionEngineMode;
    rig.access.openAI = "sk";
    EXPECT_EQ(rig.engine.effective(openAI), onDeviceWhisper); // key, but unasked
    rig.access.allowed = {openAI, elevenLabs, planElevenLabs};
    EXPECT_EQ(rig.engine.effective(openAI), openAI);
    EXPECT_EQ(rig.engine.effective(elevenLabs), onDeviceWhisper); // allowed, no key
    rig.engine.setElevenLabsKey("el");
    EXPECT_EQ(rig.engine.effective(elevenLabs), elevenLabs);
    EXPECT_EQ(rig.engine.effective(planElevenLabs), onDeviceWhisper); // signed out
    // Nothing else changes between the two checks, so signing in is what opens the plan route.
    rig.access.signedIn = true;
    EXPECT_EQ(rig.engine.effective(planElevenLabs), planElevenLabs);
    EXPECT_EQ(rig.engine.effective(onDeviceWhisper), onDeviceWhisper);
    // The answer is worked out anew at each call: openAI was effective above and is not once its
    // key is gone.
    rig.access.openAI = "";
    EXPECT_EQ(rig.engine.effective(openAI), onDeviceWhisper);
}

} // namespace
} // namespace nembit
