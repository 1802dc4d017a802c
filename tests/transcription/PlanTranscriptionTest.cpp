#include "transcription/PlanTranscription.h"

#include "app/KeychainStore.h"
#include "base/Error.h"
#include "base/UserDefaults.h"
#include "platform/audio/AacFileEncoder.h"
#include "platform/audio/AudioFileReader.h"
#include "platform/http/HttpClient.h"
#include "platform/http/HttpResponse.h"
#include "platform/secrets/MemorySecretBackend.h"
#include "support/AudioFixtures.h"
#include "support/FakeTranscriptionAccess.h"
#include "support/RawHttpStandIn.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sys/stat.h>

namespace nembit {
namespace {

namespace fs = std::filesystem;
using Kind = PlanTranscription::RefusalKind;
using test::RawHttpStandIn;

// Appends one value at a time so that zero bytes survive. A plain literal turned into a string
// would end at its first zero, and the length prefixes compared here begin with three of them.
std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

// Gives the permission bits alone, since the mask drops the file type. A path that cannot be
// examined gives -1, which matches no real mode, so a missing file fails a comparison instead of
// passing it.
int modeOf(const fs::path& p) {
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

// Member order matters. The temporary folder comes first and so is removed last, and reply is
// declared before peer, whose handler reads it through this for as long as the server lives.
struct Rig {
    test::TempDir dir;
    fs::path scratch = dir / "private";
    HttpClient http{[] {
        HttpClient::Options options;
        options.allowLoopbackHttp = true;
        return options;
    }()};
    test::FakeTranscriptionAccess access;
    RawHttpStandIn::Reply reply{200, R"({"text":"Hello there.","words":[]})"};
    // The handler looks up reply when a request arrives, so a test may change the status or body
    // after the Rig is built, as long as it does so before running.
    RawHttpStandIn peer{[this](const RawHttpStandIn::Request&) { return reply; }};
    double duration = 10;
    int encodes = 0;
    std::vector<fs::path> seenInScratch; // what the private folder held while sending

    Rig() {
        access.allowed = {TranscriptionEngineMode::planElevenLabs};
        // The added slash puts the joining of paths to the test: the request must still arrive at
        // /transcribe with a single slash.
        access.serviceSession = CloudTranscriptionAccess::Session{peer.baseUrl() + "/", "tok-123"};
    }

    // Starts from the live environment and changes three steps: the duration is made up, encoding
    // is counted, and sending first takes note of the scratch folder. Encoding and sending still
    // do their real work. The lambdas hold this, so a route must not outlive its Rig.
    PlanTranscription route() {
        auto env = PlanTranscription::Environment::live(access, http, scratch);
        // A made-up duration lets a tiny file pass for a recording of four hours.
        env.measure = [this](const fs::path&) -> std::optional<double> { return duration; };
        env.encode = [this](const fs::path& source, const fs::path& destination) {
            ++encodes;
            AacFileEncoder::encode(source, destination);
        };
        // The live send is copied out before the member is replaced, because the wrapper needs the
        // earlier function to pass the request on to.
        auto send = env.send;
        env.send = [this, send](const HttpRequest& request) {
            // The folder is listed before the request goes out, the moment when the body file must
            // exist. The iterator throws if the folder is missing, so a send without a scratch
            // folder fails the test.
            for (const auto& entry : fs::directory_iterator(scratch)) seenInScratch.push_back(entry.path());
            return send(request);
        };
        return PlanTranscription(std::move(env));
    }

    // Writes the file and grants one permit for it. The permit is kept under the absolute,
    // normalised path, and tests that insert one by hand use the same form.
    fs::path recording(const std::string& name, const std::string& content = "m4a audio bytes") {
        test::writeFile(dir / name, content);
        access.permits.insert(fs::absolute(dir / name).lexically_normal());
        return dir / name;
    }

    CloudSTTEngine::Result run(const fs::path& file, std::optional<std::string> language = std::nullopt,
                               std::vector<std::string> vocabulary = {}) {
        return route().transcribe(file, language, vocabulary);
    }

    // Runs the upload and reports which refusal ended it. Any other exception passes through to
    // the test. The value returned after a run without a refusal only satisfies the signature: the
    // recorded failure stands even where unavailable was the expected kind.
    Kind refusal(const fs::path& file) {
        try {
            run(file);
        } catch (const PlanTranscription::Refusal& r) {
            return r.which();
        }
        ADD_FAILURE() << "no refusal";
        return Kind::unavailable;
    }

    // A folder that was never created counts as empty, because a refusal can come before anything
    // is written there.
    bool scratchEmpty() const {
        std::error_code ec;
        return !fs::exists(scratch, ec) || fs::is_empty(scratch, ec);
    }
};

TEST(PlanTranscription, SendsTheFramedBodyWithEveryHeader) {
    Rig rig;
    rig.reply.body = R"({"words":[{"text":"Hi","start":0.2,"end":0.5,"type":"word","speakerId":"speaker_0"},
        {"text":" ","type":"spacing"},{"text":"you","start":0.9,"end":1.1,"speakerId":"speaker_1"}]})";
    // The explicit length of 18 keeps the three leading zeros and leaves out the literal's
    // terminator, so the comparison below shows that binary audio arrives byte for byte.
    const std::string audio("\0\0\0 ftypM4A audio\xff", 18);
    const auto file = rig.recording("Call.M4A", audio);
    // Only two terms survive. ACME and acme repeat Acme once trimmed and compared without case,
    // and the first spelling is kept; 51 characters is one over the limit, six words is one too
    // many, and a brace is not accepted. The language is trimmed and lowered to en.
    const auto result = rig.run(file, " EN ",
                                {"Acme", "ACME", " acme ", "Q3 roadmap", std::string(51, 'x'), "a b c d e f", "br{ace"});

    EXPECT_EQ(result.text, "Hi you"); // no "text": the words joined as they are
    // The spacing entry adds to the text but makes no speaker entry, while the last word counts
    // although it carries no type.
    ASSERT_EQ(result.speakers.size(), 2u);
    EXPECT_EQ(result.speakers[0].speakerName, "Speaker 1");
    EXPECT_DOUBLE_EQ(result.speakers[1].startTime, 0.9);

    const auto seen = rig.peer.requests();
    ASSERT_EQ(seen.size(), 1u);
    const auto& request = seen[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/transcribe");
    const std::string json = R"({"keyterms":["Acme","Q3 roadmap"],"language":"en"})";
    // The length is pinned because the next line spells it out as the four-byte prefix, highest
    // byte first: 50 is 0x32. With 18 bytes of audio the whole body is 4 + 50 + 18 = 72 bytes,
    // which Content-Length must state.
    ASSERT_EQ(json.size(), 50u);
    EXPECT_EQ(request.body, bytes({0, 0, 0, 0x32}) + json + audio);
    // Our headers, in this order, each once.
    const std::vector<std::pair<std::string, std::string>> expected{
        {"Authorization", "Bearer tok-123"},
        {"Content-Type", "audio/mp4"},
        {"Content-Length", std::to_string(4 + 50 + audio.size())},
        {"Accept", "application/json"},
        {"x-nembit-body", "framed-v1"},
        {"x-nembit-duration-seconds", "10"},
    };
    std::vector<std::pair<std::string, std::string>> ours;
    // Headers with other names, such as those the client adds itself, are passed over. One of ours
    // that is repeated, missing or out of order makes the two lists differ.
    for (const auto& header : request.headers)
        for (const auto& e : expected)
            if (header.first == e.first) ours.push_back(header);
    EXPECT_EQ(ours, expected);
    EXPECT_EQ(rig.encodes, 0); // sent unchanged
    EXPECT_TRUE(rig.scratchEmpty());
    ASSERT_EQ(rig.seenInScratch.size(), 1u); // only the body file, private
    EXPECT_EQ(rig.seenInScratch[0].extension(), ".framed");
}

TEST(PlanTranscription, OtherFormatsGoAsAacAndLeaveNoTemporaryFiles) {
    // Both outcomes are run because the cleaning up has to happen after a refusal as well as after
    // a success.
    for (int status : {200, 500}) {
        SCOPED_TRACE(status);
        Rig rig;
        rig.reply.status = status;
        test::writeWav(rig.dir / "take.wav", test::sineSamples(16000 * 2, 16000, 1, 0.4), 16000, 1);
        // The recording is written directly and not through recording(), so its permit has to be
        // inserted here. Without it the run would stop before any conversion.
        rig.access.permits.insert(fs::absolute(rig.dir / "take.wav").lexically_normal());
        rig.duration = 2;
        if (status == 200) {
            EXPECT_EQ(rig.run(rig.dir / "take.wav").text, "Hello there.");
        } else {
            EXPECT_THROW(rig.run(rig.dir / "take.wav"), PlanTranscription::Refusal);
        }
        EXPECT_EQ(rig.encodes, 1);
        const auto seen = rig.peer.requests();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].header("Content-Type"), "audio/mp4");
        // What arrived after the prefix is an AAC file of the recording.
        const std::string& body = seen[0].body;
        ASSERT_GT(body.size(), 6u);
        // With no language and no vocabulary the JSON is an empty object of two bytes, so the
        // prefix takes 4 + 2 = 6 bytes and the audio starts at offset 6.
        EXPECT_EQ(body.substr(0, 6), bytes({0, 0, 0, 2, '{', '}'}));
        test::writeFile(rig.dir / "arrived.m4a", body.substr(6));
        const auto info = AudioFileReader::probe(rig.dir / "arrived.m4a");
        ASSERT_TRUE(info);
        EXPECT_EQ(info->formatID, fourCharCode("aac "));
        EXPECT_EQ(info->channelCount, 1);
        EXPECT_DOUBLE_EQ(info->sampleRate, 16000);
        // AAC stores whole frames of samples, so the converted copy may be slightly longer than
        // the two seconds put in.
        EXPECT_NEAR(static_cast<double>(info->frameCount) / info->sampleRate, 2.0, 0.1);
        // The converted copy and the body were private while they lived, and are gone.
        ASSERT_EQ(rig.seenInScratch.size(), 2u);
        // While sending, the folder held the converted copy and the framed body; both paths must
        // be gone by now.
        for (const auto& p : rig.seenInScratch) EXPECT_FALSE(fs::exists(p)) << p;
        EXPECT_EQ(modeOf(rig.scratch), 0700);
        EXPECT_TRUE(rig.scratchEmpty());
    }
}

TEST(PlanTranscription, TemporaryFilesArePrivateFromTheStart) {
    Rig rig;
    test::writeFile(rig.dir / "a.wav", "x");
    std::vector<int> modes;
    // Stands in for the encoder and notes the mode of its destination on entry. Reading 0600 there
    // proves that the file was created private before any audio went into it; had it not existed
    // yet, the mode would be -1.
    auto failing = [&](const fs::path&, const fs::path& destination) {
        modes.push_back(modeOf(destination));
        throw Error("no codec");
    };
    EXPECT_THROW(
        {
            try {
                PlanTranscription::prepareUpload(rig.dir / "a.wav", failing, rig.scratch);
            } catch (const PlanTranscription::Refusal& r) {
                EXPECT_EQ(r.which(), Kind::couldNotPrepare);
                // Thrown again so that EXPECT_THROW sees it. The inner catch checks the kind, the
                // outer macro that a refusal came out at all and not the encoder's own Error.
                throw;
            }
        },
        PlanTranscription::Refusal);
    EXPECT_EQ(modes, std::vector<int>{0600});
    EXPECT_TRUE(rig.scratchEmpty());

    // The size given here is the measured one and must match the file: 1 byte for "x". The same
    // upload with a size of 2 is refused further down.
    const PlanTranscription::Upload upload{rig.dir / "a.wav", "audio/mp4", 1, false};
    const auto body = PlanTranscription::writeFramedBody("abc", upload, rig.scratch);
    EXPECT_EQ(modeOf(body), 0600);
    EXPECT_EQ(test::readFile(body), "abcx");
    // A file shorter than it was measured fails and leaves nothing.
    EXPECT_THROW(PlanTranscription::writeFramedBody("abc", {rig.dir / "a.wav", "audio/mp4", 2, false}, rig.scratch),
                 PlanTranscription::Refusal);
    // The caller owns a body that was written successfully and has to remove it; only the failed
    // attempt above cleans up after itself.
    PlanTranscription::removeFramedBody(body);
    EXPECT_TRUE(rig.scratchEmpty());
}

TEST(PlanTranscription, LimitsRefuseBeforeAnythingIsSent) {
    struct Case {
        const char* name;
        const char* file;
        double duration;
        std::uintmax_t size;
        std::optional<Kind> refusal;
        int encodes;
    };
    // Each limit is tried right at its edge: 14400 seconds passes and 14400.001 does not, and for
    // ten seconds 1528576 bytes pass and one more does not. Too long or over 100 MiB gives
    // tooLong, while a size out of proportion to the duration gives couldNotPrepare. The wav row
    // expects no encodes, which shows that the duration is checked before converting.
    const std::vector<Case> cases{
        {"exactly four hours", "a.m4a", 14400, 1000, std::nullopt, 0},
        {"past four hours, before converting", "a.wav", 14400.001, 1000, Kind::tooLong, 0},
        {"over 100 MiB", "a.mp3", 14400, 104857601, Kind::tooLong, 0},
        {"too large for ten seconds", "a.aac", 10, 1528577, Kind::couldNotPrepare, 0},
        {"just fits ten seconds", "a.aac", 10, 1528576, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        const auto file = rig.recording(c.file);
        // Changes only the length, so a file of over 100 MiB needs no content written; added bytes
        // read as zeros.
        fs::resize_file(file, c.size);
        rig.duration = c.duration;
        if (c.refusal) {
            EXPECT_EQ(rig.refusal(file), *c.refusal);
            EXPECT_TRUE(rig.peer.requests().empty());
        } else {
            EXPECT_NO_THROW(rig.run(file));
            EXPECT_EQ(rig.peer.requests().size(), 1u);
        }
        EXPECT_EQ(rig.encodes, c.encodes);
        EXPECT_TRUE(rig.scratchEmpty());
    }
    EXPECT_EQ(PlanTranscription::limitRefusal(10, 1528576), std::nullopt);
    // The largest duration and the largest size are accepted together, so the 100 MiB row above is
    // refused for its one extra byte.
    EXPECT_EQ(PlanTranscription::limitRefusal(14400, 104857600), std::nullopt);
}

TEST(PlanTranscription, RepliesMapToRefusals) {
    struct Case {
        int status;
        const char* body;
        Kind kind;
    };
    // For 422 and 429 the code in the body decides, and a missing code or one that is not a string
    // falls back to unavailable. A known code does not help under the wrong status: 500 with the
    // audio code is still unavailable. 201 is not taken as a success.
    for (const auto& c : std::initializer_list<Case>{
             {401, "{}", Kind::signedOut},
             {404, "", Kind::notConfigured},
             {413, "{}", Kind::tooLong},
             {422, R"({"code":"TRANSCRIPTION_AUDIO_REFUSED"})", Kind::audioRefused},
             {422, "{}", Kind::unavailable},
             {429, R"({"code":"TRANSCRIPTION_RATE_LIMITED"})", Kind::rateLimited},
             {429, R"({"code":7})", Kind::unavailable},
             {503, R"({"code":"TRANSCRIPTION_NOT_CONFIGURED"})", Kind::notConfigured},
             {503, "not json", Kind::unavailable},
             {201, "{}", Kind::unavailable},
             {500, R"({"code":"TRANSCRIPTION_AUDIO_REFUSED"})", Kind::unavailable},
         })
        EXPECT_EQ(PlanTranscription::refusal(c.status, c.body), c.kind) << c.status << " " << c.body;
}

TEST(PlanTranscription, SomeRefusalsRefreshUsageFirst) {
    struct Case {
        int status;
        const char* body;
        Kind kind;
        int refreshes;
    };
    // The two rows with status 200 are replies that cannot be used, one that is not JSON and one
    // whose word has no text. They end as unavailable and leave the usage alone.
    for (const auto& c : std::initializer_list<Case>{{401, "{}", Kind::signedOut, 1},
                                                     {413, "{}", Kind::tooLong, 0},
                                                     {503, R"({"code":"TRANSCRIPTION_NOT_CONFIGURED"})",
                                                      Kind::notConfigured, 1},
                                                     {200, "not json", Kind::unavailable, 0},
                                                     {200, R"({"words":[{"start":1}]})", Kind::unavailable, 0}}) {
        SCOPED_TRACE(c.status);
        Rig rig;
        rig.reply = {c.status, c.body};
        EXPECT_EQ(rig.refusal(rig.recording("a.m4a")), c.kind);
        EXPECT_EQ(rig.access.usageRefreshes, c.refreshes);
        EXPECT_TRUE(rig.scratchEmpty());
    }
    Rig rig;
    // Without a session the route refuses on its own, with the same kind and the same refresh as a
    // 401, but sends nothing.
    rig.access.serviceSession.reset();
    EXPECT_EQ(rig.refusal(rig.recording("a.m4a")), Kind::signedOut);
    EXPECT_EQ(rig.access.usageRefreshes, 1);
    EXPECT_TRUE(rig.peer.requests().empty());
}

TEST(PlanTranscription, ATransportFailureIsUnavailable) {
    Rig rig;
    std::string deadBase;
    {
        // The server lives only for this block, so its address is well formed but nobody answers
        // there when the route connects.
        RawHttpStandIn gone{[](const RawHttpStandIn::Request&) { return RawHttpStandIn::Reply{}; }};
        deadBase = gone.baseUrl();
    }
    rig.access.serviceSession = CloudTranscriptionAccess::Session{deadBase, "t"};
    EXPECT_EQ(rig.refusal(rig.recording("a.m4a")), Kind::unavailable);
    EXPECT_TRUE(rig.scratchEmpty());
}

TEST(PlanTranscription, EachUploadNeedsItsOwnPermit) {
    Rig rig;
    const auto file = rig.recording("a.m4a");
    rig.reply.status = 500;
    EXPECT_THROW(rig.run(file), PlanTranscription::Refusal);
    // The permit went with the failed attempt.
    try {
        // A second run must stop with the plain consent error. A Refusal would mean that the route
        // had gone on past the permit check.
        rig.run(file);
        FAIL();
    } catch (const PlanTranscription::Refusal&) {
        FAIL() << "sent without a permit";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "consent required: ElevenLabs through Nembit");
    }
    // A permit without the remembered answer is not enough either.
    rig.access.permits.insert(fs::absolute(file).lexically_normal());
    rig.access.allowed.clear();
    EXPECT_THROW(rig.run(file), Error);
    // Only the first attempt reached the server, and neither its 500 nor the two consent errors
    // refreshed the usage.
    EXPECT_EQ(rig.peer.requests().size(), 1u);
    EXPECT_EQ(rig.access.usageRefreshes, 0);
}

TEST(PlanTranscription, PrefixKeytermsAndLanguage) {
    EXPECT_EQ(PlanTranscription::framedPrefix(std::string("auto"), {}), bytes({0, 0, 0, 2, '{', '}'}));
    // A code is taken only as two or three letters after trimming. The region, the digit, the
    // empty value, the four letters of auto and the single letter each give no language, which
    // leaves the choice out of the prefix.
    for (const char* language : {"en-US", "zh1", "", "auto", " e "})
        EXPECT_EQ(PlanTranscription::languageCode(std::string(language)), std::nullopt) << language;
    EXPECT_EQ(PlanTranscription::languageCode(std::string(" EN ")), "en");
    EXPECT_EQ(PlanTranscription::languageCode(std::string("yue")), "yue");

    std::vector<std::string> many;
    for (int i = 0; i < 150; ++i) many.push_back("term" + std::to_string(i));
    // Of 150 distinct terms the first 100 are kept in their order, term0 to term99.
    const auto kept = PlanTranscription::cleanKeyterms(many);
    ASSERT_EQ(kept.size(), 100u);
    EXPECT_EQ(kept.back(), "term99");
    // Four of the ten terms survive. Tabs, control characters, angle brackets, backslashes and a
    // byte order mark rule a term out, but a no-break space does not. Exactly 50 characters and
    // exactly five words still fit, and the accented word is dropped the second time because case
    // is ignored beyond ASCII too. Some literals are split so that a following b is not read as
    // part of the hex escape.
    EXPECT_EQ(PlanTranscription::cleanKeyterms({"a\tb", "a\xC2\xA0" "b", "x<y", "back\\slash", "tab\x01", "\xEF\xBB\xBF" "bom",
                                                std::string(50, 'z'), "\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89",
                                                "one two three four five"}),
              (std::vector<std::string>{"a\xC2\xA0" "b", std::string(50, 'z'), "\xC3\x89t\xC3\xA9", "one two three four five"}));
    // Slashes are not escaped in the prefix.
    const auto prefix = PlanTranscription::framedPrefix(std::nullopt, {"A/B"});
    ASSERT_TRUE(prefix);
    EXPECT_EQ(prefix->substr(4), R"({"keyterms":["A/B"]})");
}

TEST(PlanTranscription, DurationHeader) {
    // Whole seconds are written without decimals, others with three, rounded up: 61.0004 becomes
    // 61.001, where rounding to the nearest would give 61.000.
    const std::pair<double, const char*> cases[] = {{12, "12"}, {12.3456, "12.346"}, {0.5, "0.500"},
                                                    {61.0004, "61.001"}, {14400, "14400"}};
    for (const auto& [seconds, text] : cases) EXPECT_EQ(PlanTranscription::durationHeaderValue(seconds), text);
    // Zero, negative, not-a-number, infinite and absurdly large durations give no header value at
    // all.
    for (double bad : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity(), 1e300})
        EXPECT_EQ(PlanTranscription::durationHeaderValue(bad), std::nullopt) << bad;
}

TEST(PlanTranscription, ContentTypesAndSentences) {
    EXPECT_EQ(PlanTranscription::contentType("a.M4A"), "audio/mp4");
    EXPECT_EQ(PlanTranscription::contentType("a.mp4"), "audio/mp4");
    EXPECT_EQ(PlanTranscription::contentType("a.aac"), "audio/aac");
    EXPECT_EQ(PlanTranscription::contentType("a.mp3"), "audio/mpeg");
    // No content type means that the format is not sent as it is, which is why a wav is converted
    // first. A bare name such as m4a has no extension and gets none either.
    EXPECT_EQ(PlanTranscription::contentType("a.wav"), std::nullopt);
    EXPECT_EQ(PlanTranscription::contentType("m4a"), std::nullopt);
    EXPECT_STREQ(PlanTranscription::Refusal(Kind::signedOut).what(),
                 "You are signed out of nembit, so this recording was transcribed on this computer.");
    EXPECT_TRUE(PlanTranscription::Refusal(Kind::notConfigured).refreshesUsage());
    EXPECT_FALSE(PlanTranscription::Refusal(Kind::tooLong).refreshesUsage());
    EXPECT_EQ(PlanTranscription::fileSize("/nonexistent/file"), 0);
}

} // namespace
} // namespace nembit

namespace nembit {
namespace {

TEST(PlanTranscription, TheCloudEngineHandsTheServiceModeOver) {
    Rig rig;
    UserDefaults defaults{fs::path()};
    KeychainStore keychain{std::make_shared<MemorySecretBackend>(), std::make_shared<AbsentSecretBackend>()};
    // The engine is given the address of this route, so the route is declared first and outlives
    // it.
    PlanTranscription route = rig.route();
    CloudSTTEngine engine({rig.http, keychain, defaults, rig.access, &route, {}});
    const auto file = rig.recording("a.m4a");
    EXPECT_EQ(engine.transcribe(file, TranscriptionEngineMode::planElevenLabs, {"Acme"}, std::string("de")).text,
              "Hello there.");
    const auto seen = rig.peer.requests();
    ASSERT_EQ(seen.size(), 1u);
    // Skips the four length bytes and reads the 37 characters of JSON, which shows that the engine
    // passes both vocabulary and language on.
    EXPECT_EQ(seen[0].body.substr(4, 37), R"({"keyterms":["Acme"],"language":"de"})");

    // Without the remembered answer the engine refuses before the route takes a permit.
    rig.access.allowed.clear();
    // The first upload took a permit, so the count is reset to make the check below speak for the
    // second call alone.
    rig.access.permitsTaken = 0;
    EXPECT_THROW(engine.transcribe(rig.recording("b.m4a"), TranscriptionEngineMode::planElevenLabs, {}, std::nullopt),
                 Error);
    EXPECT_EQ(rig.access.permitsTaken, 0);
    EXPECT_EQ(rig.peer.requests().size(), 1u);
}

} // namespace
} // namespace nembit
