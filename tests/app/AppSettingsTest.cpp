/*
 * Runs AppSettings against a real defaults file in a temporary directory and an in-memory secret
 * backend that can be locked, refuse writes or hold them. Plain values travel through UserDefaults
 * and secrets through KeychainStore, and a second AppSettings built on the same stores plays the
 * next launch. A setter's secret is written on a worker thread, so a test waits for the executors
 * before it looks at the backend itself. Where it looks at notices about the result, it must also
 * drain the main queue. A fake clock drives retries and the keyring's time bounds, so nothing
 * falls due until a test moves it.
 */
#include "app/AppSettings.h"
#include "app/KeychainStore.h"
#include "base/Clock.h"
#include "base/Executor.h"
#include "base/QuitStop.h"
#include "base/SaveProblems.h"
#include "base/UserDefaults.h"
#include "platform/secrets/MemorySecretBackend.h"
#include "pocket/link/DefaultsRememberedPocketCards.h"
#include "pocket/link/PocketCardMemory.h"
#include "pocket/link/PocketCardRecord.h"
#include "support/FileSizeLimit.h"
#include "support/TempDir.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <functional>
#include <map>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nembit {
namespace {

namespace fs = std::filesystem;

// With this model in the supported list, quality can be "accurate". The name is also what
// onDeviceModelName() returns then, so it must match the settings' own string exactly.
constexpr const char* kTurbo = "openai_whisper-large-v3-v20240930_turbo_632MB";

// Lets the keyring's tries under way end and their results reach the settings.
void settle(test::ManualMain& main) {
    // Each round first lets the workers finish and then runs what they posted to the main queue. A
    // posted result may start another try, so the loop ends only on a round whose drain ran
    // nothing.
    for (int round = 0; round < 100; ++round) {
        // An assertion that fails in here leaves this helper, not the calling test, which runs on.
        // The 30 seconds are real time and are used up only if a worker hangs.
        ASSERT_TRUE(Executor::waitForAllIdle(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
        if (main.drain() == 0) return;
    }
    FAIL() << "the tries kept coming";
}

// Each load() builds settings over the same stores, so calling it twice in one test gives two
// launches. Members are built in the order written: the backend before the keychain that takes it,
// and the directory before the defaults file inside it.
class AppSettingsTest : public ::testing::Test {
protected:
    // Kept beside the keychain so that a test can see what has really reached the store.
    // KeychainStore already answers a read with a value still waiting to be written, so it cannot
    // show that.
    std::shared_ptr<MemorySecretBackend> secrets = std::make_shared<MemorySecretBackend>();
    KeychainStore keychain{secrets, std::make_shared<AbsentSecretBackend>()};
    test::TempDir dir;
    // Held by pointer so that a test can replace it with one read afresh from disk, as the crash
    // test does after a child process has changed the file.
    std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>(dir / "defaults.json");
    std::vector<std::string> supported;
    FakeClock clock;

    // The settings get a bare pointer to this, so the fixture owns it. Each load() replaces it, so
    // settings from an earlier load() must not be used for card work afterwards.
    std::unique_ptr<DefaultsRememberedPocketCards> remembered;

    // Once the keyring has made the writes queued so far.
    void keyringWritten() {
        // Waits for the workers but runs nothing on a main queue. That is enough to look at the
        // backend, not to see a failure notice.
        ASSERT_TRUE(Executor::waitForAllIdle(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
    }

    std::unique_ptr<AppSettings> load() {
        // The function reads the fixture's list when it is called, so a test may change the
        // supported models after the settings are built.
        auto settings = std::make_unique<AppSettings>(*defaults, keychain, [this] { return supported; }, clock);
        remembered = std::make_unique<DefaultsRememberedPocketCards>(*defaults, keychain, clock);
        settings->useRememberedCards(remembered.get());
        return settings;
    }
    // What a later launch reads back from the file, once the saves so far are written.
    UserDefaults reread() {
        // Saves are lazy, so without the flush the file could lack the latest change. EXPECT is
        // used because ASSERT cannot stand in a function that returns a value.
        EXPECT_TRUE(defaults->flush());
        return UserDefaults(dir / "defaults.json");
    }
    std::string fileText() {
        EXPECT_TRUE(defaults->flush());
        return test::readFile(dir / "defaults.json");
    }
    nlohmann::ordered_json file() { return nlohmann::ordered_json::parse(fileText()); }
};

TEST_F(AppSettingsTest, EmptyStoresGiveTheDefaultsAndWriteOnlyTheEngine) {
    auto s = load();
    EXPECT_EQ(s->summaryLanguage(), "English (Australia)");
    EXPECT_EQ(s->spokenLanguage(), "English");
    EXPECT_EQ(s->defaultTheme(), "Meeting");
    EXPECT_EQ(s->transcriptionEngine(), "On-Device Speech (Private)");
    EXPECT_TRUE(s->autoSummarize());
    EXPECT_TRUE(s->sendSummariesToTeams());
    EXPECT_TRUE(s->calendarMatching());
    EXPECT_TRUE(s->speakerDiarisation());
    EXPECT_EQ(s->audioRetention(), "forever");
    EXPECT_TRUE(s->consentReminder());
    EXPECT_EQ(s->teamsWebhookUrl(), "");
    EXPECT_EQ(s->customWebhookUrl(), "");
    EXPECT_EQ(s->pocketDeviceNickname(), "");
    EXPECT_EQ(s->pocketPairingKey(), "");
    EXPECT_FALSE(s->pocketAutoDeleteAfterTransfer());
    EXPECT_FALSE(s->archiveRecordings());
    EXPECT_FALSE(s->archiveToOwnBucket());
    EXPECT_FALSE(s->isDeviceMarkedLost());
    EXPECT_EQ(s->lostContactInfo(), "");
    EXPECT_EQ(s->r2BucketName(), "nembit-audio");
    EXPECT_EQ(s->r2AccountId(), "");
    EXPECT_EQ(s->r2AccessKeyId(), "");
    EXPECT_EQ(s->r2SecretAccessKey(), "");
    EXPECT_EQ(s->apiToken(), "");
    EXPECT_TRUE(s->customWords().empty());
    // No model is supported in this test, so the default falls to "fast". With the large model in
    // the list it would be "accurate".
    EXPECT_EQ(s->transcriptionQuality(), "fast");
    EXPECT_EQ(s->simultaneousTranscriptions(), 2);

    // Loading checks the engine and writes the result back, even when nothing was stored. The
    // whole file is compared, so any other default written during the load would show up here as
    // an extra key.
    EXPECT_EQ(file(), nlohmann::ordered_json({{"transcriptionEngine", "On-Device Speech (Private)"}}));
    EXPECT_EQ(secrets->writeCount(), 0u);
}

TEST_F(AppSettingsTest, QualityDefaultFollowsTheSupportedModelsAndIsNotWritten) {
    supported = {"openai_whisper-base", kTurbo};
    EXPECT_EQ(load()->transcriptionQuality(), "accurate");
    // The default depends on the supported models at the time. Were it stored, it would stay the
    // same when that list changed.
    EXPECT_FALSE(reread().contains("transcriptionQuality"));
}

TEST_F(AppSettingsTest, StoredValuesOfTheWrongTypeReadAsAbsent) {
    // The stored values are chosen so that a conversion would show: "false" taken as a boolean
    // would turn autoSummarize off, and "yes" would turn archiveRecordings on. Both settings must
    // keep their defaults instead.
    defaults->setString("autoSummarize", "false");
    defaults->setInteger("summaryLanguage", 4);
    defaults->setBool("customWords", true);
    defaults->setString("archiveRecordings", "yes");
    auto s = load();
    EXPECT_TRUE(s->autoSummarize());
    EXPECT_EQ(s->summaryLanguage(), "English (Australia)");
    EXPECT_TRUE(s->customWords().empty());
    EXPECT_FALSE(s->archiveRecordings());
}

TEST_F(AppSettingsTest, SimultaneousTranscriptionsIsClampedOnLoad) {
    struct Case {
        std::function<void(UserDefaults&)> store;
        int expected;
    };
    // Whole numbers are held to 1 to 3, so 9 gives 3 and -4 gives 1. A value of another type
    // counts as absent and gives the default 2: the string "3" would give 3 if it were converted.
    const Case cases[] = {
        {[](UserDefaults& d) { d.setInteger("simultaneousTranscriptions", 0); }, 1},
        {[](UserDefaults& d) { d.setInteger("simultaneousTranscriptions", 9); }, 3},
        {[](UserDefaults& d) { d.setInteger("simultaneousTranscriptions", -4); }, 1},
        {[](UserDefaults& d) { d.setInteger("simultaneousTranscriptions", 3); }, 3},
        {[](UserDefaults& d) { d.setString("simultaneousTranscriptions", "3"); }, 2},
        {[](UserDefaults& d) { d.setDouble("simultaneousTranscriptions", 2.5); }, 2},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        // Each row has its own store, so an entry from one row cannot be read by the next.
        UserDefaults d("");
        cases[i].store(d);
        AppSettings s(d, keychain, {}, clock);
        EXPECT_EQ(s.simultaneousTranscriptions(), cases[i].expected);
    }
}

TEST_F(AppSettingsTest, AssignedTranscriptionCountIsHeldAndSavedClamped) {
    auto s = load();
    // The clamp is applied before both the held value and the saved one: 5 becomes 3 in memory and
    // in the file, and 0 becomes 1.
    s->setSimultaneousTranscriptions(5);
    EXPECT_EQ(s->simultaneousTranscriptions(), 3);
    EXPECT_EQ(reread().integer("simultaneousTranscriptions"), 3);
    s->setSimultaneousTranscriptions(0);
    EXPECT_EQ(s->simultaneousTranscriptions(), 1);
    EXPECT_EQ(reread().integer("simultaneousTranscriptions"), 1);
}

TEST_F(AppSettingsTest, UnknownEngineBecomesOnDeviceAndIsWrittenBack) {
    struct Case {
        std::string stored;
        std::string expected;
    };
    // A name must match exactly. The second row differs from a known engine by its capitals and
    // the third by a leading space, and both are replaced in the file as well as in memory. The
    // last two rows show that a known name is left as it is.
    const Case cases[] = {
        {"Whisper (Local)", "On-Device Speech (Private)"},
        {"openai (gpt-4o-transcribe)", "On-Device Speech (Private)"},
        {" ElevenLabs Scribe", "On-Device Speech (Private)"},
        {"ElevenLabs Scribe", "ElevenLabs Scribe"},
        {"ElevenLabs through Nembit", "ElevenLabs through Nembit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        defaults->setString("transcriptionEngine", c.stored);
        auto s = load();
        EXPECT_EQ(s->transcriptionEngine(), c.expected);
        EXPECT_EQ(reread().string("transcriptionEngine"), c.expected);
    }
}

TEST_F(AppSettingsTest, OldTemplateNameReadsAsTheCurrentOneButStaysStored) {
    // The old name is translated on reading, and loading does not rewrite the file, unlike an
    // unknown engine. The new name is stored only when the setting is assigned, even if it is
    // assigned its own value.
    defaults->setString("defaultTheme", "Punch List");
    auto s = load();
    EXPECT_EQ(s->defaultTheme(), "Defects list");
    EXPECT_EQ(reread().string("defaultTheme"), "Punch List");
    s->setDefaultTheme(s->defaultTheme());
    EXPECT_EQ(reread().string("defaultTheme"), "Defects list");
}

TEST_F(AppSettingsTest, LegacyPairingKeyMovesToTheKeyringAndCountsOnlyWhenValid) {
    struct Case {
        std::string stored;
        std::string setting;
    };
    const Case cases[] = {
        {"AbCdEfGh12345678", "AbCdEfGh12345678"},
        {"AbCdEfGh1234567", ""},        // 15 characters
        {"AbCdEfGh-2345678", ""},       // a hyphen
        {"AbCdEfGh123456\u00E97", ""},  // a non-ASCII letter
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        UserDefaults d("");
        MemorySecretBackend* raw;
        auto backend = std::make_shared<MemorySecretBackend>();
        raw = backend.get();
        KeychainStore k(backend, nullptr);
        d.setString("pocket.sessionKey", c.stored);
        AppSettings s(d, k, {}, clock);
        EXPECT_EQ(s.pocketPairingKey(), c.setting);
        EXPECT_FALSE(d.contains("pocket.sessionKey"));
        // The backend is read directly with no wait before it, so the move must be complete when
        // the constructor returns. A setter's write, by contrast, is queued.
        EXPECT_EQ(raw->read("nembit.pocket.sessionKey"), c.stored) << "an invalid key is moved all the same";
    }
}

TEST_F(AppSettingsTest, LegacySecretsMoveUnlessTheKeyringAlreadyHoldsThem) {
    // Four outcomes are set up here. The token meets a value already in the keyring, which wins,
    // and the old entry still goes. " AKID " is moved trimmed. The third is blank once trimmed and
    // stays where it is. The host entry is simply dropped from the file.
    defaults->setString("apiToken", "old-token");
    defaults->setString("r2AccessKeyId", " AKID ");
    defaults->setString("r2SecretAccessKey", "  \n");
    defaults->setString("apiHost", "https://elsewhere.example");
    keychain.write("keyring-token", "nembit.api.token");
    auto s = load();
    EXPECT_EQ(s->apiToken(), "keyring-token");
    EXPECT_EQ(s->r2AccessKeyId(), "AKID");
    EXPECT_EQ(s->r2SecretAccessKey(), "");
    auto after = reread();
    EXPECT_FALSE(after.contains("apiToken"));
    EXPECT_FALSE(after.contains("r2AccessKeyId"));
    EXPECT_TRUE(after.contains("r2SecretAccessKey")) << "a blank legacy secret is neither moved nor removed";
    EXPECT_FALSE(after.contains("apiHost"));
}

TEST_F(AppSettingsTest, WebhookAddressesLiveInTheKeyringAndOldOnesMoveThere) {
    const std::string teams = "https://example.webhook.office.com/webhookb2/abc@def/IncomingWebhook/123/456";
    defaults->setString("teamsWebhookUrl", teams);
    auto s = load();
    EXPECT_EQ(s->teamsWebhookUrl(), teams);
    EXPECT_EQ(keychain.read("nembit.teams.webhookUrl"), teams);
    s->setCustomWebhookUrl("https://hooks.example/secret-path");
    EXPECT_EQ(keychain.read("nembit.webhook.customUrl"), "https://hooks.example/secret-path");
    const std::string file = fileText();
    // The Teams address contains "webhook" in lower case, so finding none shows that the old
    // address has left the file once it is in the keyring.
    EXPECT_EQ(file.find("webhook"), std::string::npos) << file;
    EXPECT_EQ(load()->customWebhookUrl(), "https://hooks.example/secret-path");
}

TEST_F(AppSettingsTest, FailedMoveKeepsTheEntryForTheNextStart) {
    defaults->setString("apiToken", "old-token");
    secrets->setFailWrites(true);
    auto s = load();
    // When the move fails the old value is not used for this session either: the setting reads
    // empty, while the entry stays in the file. An entry may be removed only once the keyring has
    // its value, or the secret would be lost.
    EXPECT_EQ(s->apiToken(), "");
    EXPECT_EQ(reread().string("apiToken"), "old-token");
}

TEST_F(AppSettingsTest, SecretsAreSavedTrimmedToTheKeyringOnly) {
    auto s = load();
    s->setR2SecretAccessKey("  secret/key\n");
    // Trimming happens on the way to the keyring. The settings keep the text as typed, so "
    // secret/key\n" is held unchanged while "secret/key" is stored.
    EXPECT_EQ(s->r2SecretAccessKey(), "  secret/key\n");
    EXPECT_EQ(keychain.read("nembit.r2.secretAccessKey"), "secret/key");
    EXPECT_EQ(fileText().find("secret/key"), std::string::npos);
    // This trims to nothing, which removes the item instead of storing an empty one. The removal
    // is queued, so the test waits before asking the backend itself.
    s->setR2SecretAccessKey(" \n");
    keyringWritten();
    EXPECT_FALSE(secrets->contains("nembit.r2.secretAccessKey"));
    s->setApiToken("token");
    EXPECT_EQ(load()->apiToken(), "token");
}

TEST_F(AppSettingsTest, EveryAssignmentSavesAndNotifies) {
    auto s = load();
    std::vector<std::string> told;
    // The signal carries the setting's name as a view. It is copied into a string here because the
    // text behind the view need not outlast the call.
    auto c = s->changed.connect([&](std::string_view name) { told.emplace_back(name); });
    s->setSummaryLanguage("English (United States)");
    s->setConsentReminder(false);
    s->setCustomWords({"nembit", "Pocket"});
    s->setConsentReminder(false); // the same value still saves and notifies
    EXPECT_EQ(told, (std::vector<std::string>{"summaryLanguage", "consentReminder", "customWords", "consentReminder"}));
    auto next = load();
    EXPECT_EQ(next->summaryLanguage(), "English (United States)");
    EXPECT_FALSE(next->consentReminder());
    EXPECT_EQ(next->customWords(), (std::vector<std::string>{"nembit", "Pocket"}));
}

TEST_F(AppSettingsTest, LocaleCodesFollowTheLanguages) {
    struct Case {
        std::string summary;
        std::string spoken;
        std::string summaryCode;
        std::string speechCode;
    };
    // The summary code comes from an exact match on the summary language, with en-AU for anything
    // unknown, wrong capitals included. English speech takes the summary's variety, so the United
    // States row gives en-US twice. Any other spoken language has its own code: New Zealand with
    // German gives en-NZ and de-DE.
    const Case cases[] = {
        {"English (Australia)", "English", "en-AU", "en-AU"},
        {"English (United States)", "English", "en-US", "en-US"},
        {"English (United Kingdom)", "English", "en-GB", "en-GB"},
        {"English (New Zealand)", "German", "en-NZ", "de-DE"},
        {"Klingon", "Portuguese", "en-AU", "pt-BR"},
        {"english (united states)", "Norwegian", "en-AU", "nb-NO"},
    };
    auto s = load();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.summary + " / " + c.spoken);
        s->setSummaryLanguage(c.summary);
        s->setSpokenLanguage(c.spoken);
        EXPECT_EQ(s->summaryLocaleCode(), c.summaryCode);
        EXPECT_EQ(s->speechLocaleCode(), c.speechCode);
    }
    s->setSpokenLanguage("Detect automatically");
    EXPECT_EQ(s->speechLocaleCode(), SpokenLanguage::automatic().localeIdentifier);
}

TEST_F(AppSettingsTest, EffectiveQualityNeedsTheLargeModelOnThisComputer) {
    struct Case {
        std::vector<std::string> supported;
        std::string stored;
        std::string spoken;
        TranscriptionQuality effective;
        std::string model;
    };
    // "accurate" takes effect only when it is stored in exactly that spelling and the large model
    // is supported; otherwise the answer is fast. The fast model is base.en for English and plain
    // base for other languages. Automatic detection counts as not English, so it gets plain base
    // too.
    const Case cases[] = {
        {{}, "accurate", "English", TranscriptionQuality::fast, "openai_whisper-base.en"},
        {{}, "accurate", "French", TranscriptionQuality::fast, "openai_whisper-base"},
        {{kTurbo}, "accurate", "French", TranscriptionQuality::accurate, kTurbo},
        {{kTurbo}, "fast", "English", TranscriptionQuality::fast, "openai_whisper-base.en"},
        {{kTurbo}, "Accurate", "English", TranscriptionQuality::fast, "openai_whisper-base.en"},
        {{kTurbo}, "accurate", "Detect automatically", TranscriptionQuality::accurate, kTurbo},
        {{}, "fast", "Detect automatically", TranscriptionQuality::fast, "openai_whisper-base"},
    };
    auto s = load();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored + " / " + c.spoken);
        supported = c.supported; // asked anew on each read
        s->setTranscriptionQuality(c.stored);
        s->setSpokenLanguage(c.spoken);
        EXPECT_EQ(s->effectiveTranscriptionQuality(), c.effective);
        EXPECT_EQ(s->onDeviceModelName(), c.model);
    }
}

TEST_F(AppSettingsTest, EngineModeFallsBackToOnDevice) {
    auto s = load();
    s->setTranscriptionEngine("OpenAI (gpt-4o-transcribe)");
    EXPECT_EQ(s->transcriptionEngineMode(), TranscriptionEngineMode::openAI);
    // A setter takes any text and saves it as given, and only the mode derived from it falls back.
    // The check that replaces an unknown name in the file is made on loading.
    s->setTranscriptionEngine("Something else");
    EXPECT_EQ(s->transcriptionEngineMode(), TranscriptionEngineMode::onDeviceWhisper);
    EXPECT_EQ(reread().string("transcriptionEngine"), "Something else") << "saved as assigned";
}

TEST(PocketPairingKey, ValidityAndAlphanumericTest) {
    struct Case {
        std::string text;
        bool nonAlphanumeric;
        bool valid;
    };
    const Case cases[] = {
        {"", false, false},
        {"abcdefghABCDEFGH", false, true},
        {"0123456789abcdef", false, true},
        {"0123456789abcde", false, false},
        {"0123456789abcdefg", false, false},
        {"0123456789abcde ", true, false},
        {"0123456789abcd\u00E9", true, false},
        {"0123456789abcde_", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(hasNonAlphanumericCharacter(c.text), c.nonAlphanumeric);
        EXPECT_EQ(AppSettings::isValidPocketPairingKey(c.text), c.valid);
    }
}

// The current Pocket card's key and nickname are mirrored into its remembered record.
class AppSettingsPocketTest : public AppSettingsTest {
protected:
    // Makes the card current and stores the records behind the settings' back. Settings that are
    // already loaded keep their key and nickname until adoptCurrentPocketCard() is called. The
    // order matters to no one here, as nothing reads between the two saves.
    void remember(const std::string& card, PocketCardMap map) {
        defaults->setString("pocket.cardName", card);
        saveCardRecords(std::move(map), *defaults, keychain);
    }
    // Joins the two halves of a record: the nickname and stamp come from the defaults, the pairing
    // key from the card's own keyring item.
    PocketCardMap cards() { return readPocketCards(*defaults, keychain); }
};

TEST_F(AppSettingsPocketTest, PairingKeyGoesToTheCurrentCardRecordWithoutAStamp) {
    // The fields stand in the order pairing key, nickname, changedAt and the flag that marks a
    // forgotten card.
    remember("Pocket-1", {{"Pocket-1", {std::nullopt, std::string("Desk"), 100.0, std::nullopt}}});
    auto s = load();
    int hook = 0;
    setOnPocketCardsChanged([&] { ++hook; });
    s->setPocketPairingKey("AbCdEfGh12345678");
    // The hook is set through a free function and is not tied to the settings, yet it refers to
    // this test's counter. It must come off before the counter goes out of scope, and the second
    // key change below is not counted.
    setOnPocketCardsChanged(nullptr);
    EXPECT_EQ(keychain.read("nembit.pocket.sessionKey"), "AbCdEfGh12345678");
    const auto record = cards().at("Pocket-1");
    EXPECT_EQ(record.pairingKey, "AbCdEfGh12345678");
    // A new key leaves the stamp at 100, whereas a new nickname sets it to the clock's time.
    EXPECT_EQ(record.changedAt, 100.0);
    EXPECT_EQ(hook, 1);
    EXPECT_EQ(fileText().find("AbCdEfGh12345678"), std::string::npos)
        << "pairing keys never reach the defaults file";

    // Emptying the key removes both copies, the settings' own keyring item and the one in the
    // current card's record.
    s->setPocketPairingKey("");
    keyringWritten();
    EXPECT_FALSE(secrets->contains("nembit.pocket.sessionKey"));
    EXPECT_EQ(cards().at("Pocket-1").pairingKey, std::nullopt);
}

TEST_F(AppSettingsPocketTest, ForgottenRecordIsLeftAlone) {
    remember("Pocket-1", {{"Pocket-1", {std::nullopt, std::nullopt, 50.0, true}}});
    auto s = load();
    s->setPocketPairingKey("AbCdEfGh12345678");
    // The whole record is compared: the new key must not get in, the flag must stay set and the
    // stamp must stay at 50.
    EXPECT_EQ(cards().at("Pocket-1"), (PocketCardRecord{std::nullopt, std::nullopt, 50.0, true}));
}

TEST_F(AppSettingsPocketTest, NicknameIsTrimmedIntoTheRecordAndStamped) {
    // There is a current card but no record for it. Giving it a nickname must create the record.
    remember("Pocket-1", {});
    auto s = load();
    s->setPocketDeviceNickname("  Desk card \n");
    EXPECT_EQ(reread().string("pocketDeviceNickname"), "  Desk card \n");
    const auto record = cards().at("Pocket-1");
    EXPECT_EQ(record.nickname, "Desk card");
    EXPECT_EQ(record.changedAt, clock.now().unixSeconds());
}

TEST_F(AppSettingsPocketTest, WithoutACurrentCardOnlyTheSettingsAreSaved) {
    auto s = load();
    s->setPocketPairingKey("AbCdEfGh12345678");
    s->setPocketDeviceNickname("Desk");
    EXPECT_TRUE(cards().empty());
    // With no current card, adopting changes nothing. That differs from a current card that has no
    // record, where adopting empties both settings.
    s->adoptCurrentPocketCard();
    EXPECT_EQ(s->pocketPairingKey(), "AbCdEfGh12345678");
    EXPECT_EQ(s->pocketDeviceNickname(), "Desk");
}

TEST_F(AppSettingsPocketTest, AdoptingCopiesTheRecordOrEmptiesBoth) {
    auto s = load();
    s->setPocketPairingKey("AbCdEfGh12345678");
    s->setPocketDeviceNickname("Old");
    remember("Pocket-2", {{"Pocket-2", {std::string("ZzPmAlOz82111067"), std::string("Kitchen"), 1.0, std::nullopt}}});
    s->adoptCurrentPocketCard();
    EXPECT_EQ(s->pocketPairingKey(), "ZzPmAlOz82111067");
    EXPECT_EQ(s->pocketDeviceNickname(), "Kitchen");

    // The key and nickname belong to the card before this one. If they were kept, the new card
    // would appear under the other's name and be tried with its key.
    defaults->setString("pocket.cardName", "Pocket-3"); // no record
    s->adoptCurrentPocketCard();
    EXPECT_EQ(s->pocketPairingKey(), "");
    EXPECT_EQ(s->pocketDeviceNickname(), "");
}

// Mended: once the keyring was locked, say by the screen lock, a card whose key it held back was taken for a card
// without one, and adopting it cleared the settings' key and removed it from the keyring.
TEST_F(AppSettingsPocketTest, AdoptingACardWhoseKeyIsLockedKeepsTheSettingsKey) {
    auto s = load();
    s->setPocketPairingKey("AbCdEfGh12345678");
    remember("Pocket-2", {{"Pocket-2", {std::string("ZzPmAlOz82111067"), std::string("Kitchen"), 1.0, std::nullopt}}});
    // The queued writes must land before the lock goes on, or the backend would lack the very keys
    // this test is about.
    keyringWritten();
    secrets->setLocked(true);
    s->adoptCurrentPocketCard();
    // A removal would be queued rather than made at once. Waiting gives a wrong one time to reach
    // the backend before the check that the item is still there.
    keyringWritten();
    EXPECT_EQ(s->pocketPairingKey(), "AbCdEfGh12345678");
    // The nickname is in the defaults and can be read in spite of the lock, so it is adopted while
    // the unreadable key is left alone. A key that cannot be read is not the same as a card
    // without one.
    EXPECT_EQ(s->pocketDeviceNickname(), "Kitchen");
    EXPECT_TRUE(secrets->contains("nembit.pocket.sessionKey"));
    secrets->setLocked(false);
    EXPECT_EQ(secrets->read(pocketCardKeyItem("Pocket-2")), "ZzPmAlOz82111067");
}

TEST_F(AppSettingsPocketTest, DisplayNameRule) {
    auto s = load();
    EXPECT_EQ(s->pocketCardDisplayName(std::nullopt), "Pocket card");
    s->setPocketDeviceNickname("  ");
    EXPECT_EQ(s->pocketCardDisplayName(std::nullopt), "Pocket card");
    s->setPocketDeviceNickname(" Mine ");
    EXPECT_EQ(s->pocketCardDisplayName(std::nullopt), "Mine");
    EXPECT_EQ(s->pocketCardDisplayName(std::string("Pocket-9")), "Mine") << "no current card: the setting";

    // Pocket-1 becomes current without a record, and only Pocket-2 has one. The setting's nickname
    // serves the current card, the record's trimmed nickname serves another card, and a card with
    // neither is shown by its own name.
    remember("Pocket-1", {{"Pocket-2", {std::nullopt, std::string(" Spare "), std::nullopt, std::nullopt}}});
    EXPECT_EQ(s->pocketCardDisplayName(std::string("Pocket-1")), "Mine");
    EXPECT_EQ(s->pocketCardDisplayName(std::string("Pocket-2")), "Spare");
    EXPECT_EQ(s->pocketCardDisplayName(std::string("Pocket-3")), "Pocket-3")
        << "another card without a nickname keeps its own name";
    s->setPocketDeviceNickname("");
    EXPECT_EQ(s->pocketCardDisplayName(std::string("Pocket-1")), "Pocket-1");
}

TEST(AppSettingsSecrets, ASecretTheKeyringCannotStoreIsReportedAndKeptForTheSessionOnly) {
    test::TempDir dir;
    UserDefaults defaults(dir / "defaults.json");
    FakeClock clock;
    struct Case {
        const char* name;
        std::function<void(AppSettings&)> set;
        std::function<std::string(const AppSettings&)> held;
    };
    // Each row pairs a setter with its getter so that the same steps run for all four secrets.
    // "tok-1" is no valid pairing key, but the setter does not check that, so the value is still
    // held for the session.
    const Case cases[] = {
        {"api token", [](AppSettings& s) { s.setApiToken("tok-1"); }, [](const AppSettings& s) { return s.apiToken(); }},
        {"R2 key id", [](AppSettings& s) { s.setR2AccessKeyId("tok-1"); },
         [](const AppSettings& s) { return s.r2AccessKeyId(); }},
        {"R2 secret", [](AppSettings& s) { s.setR2SecretAccessKey("tok-1"); },
         [](const AppSettings& s) { return s.r2SecretAccessKey(); }},
        {"card key", [](AppSettings& s) { s.setPocketPairingKey("tok-1"); },
         [](const AppSettings& s) { return s.pocketPairingKey(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No Secret Service at all.
        KeychainStore none{std::make_shared<MemorySecretBackend>(false), std::make_shared<AbsentSecretBackend>()};
        AppSettings settings(defaults, none, [] { return std::vector<std::string>{}; }, clock);
        std::vector<std::string> told;
        auto listening = settings.secretNotSaved.connect([&](const std::string& sentence) { told.push_back(sentence); });
        c.set(settings);
        // There is no wait before this check. A keyring that is absent is known about at once, so
        // the notice must come before the setter returns.
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told.front(), none.unavailableReason().value());
        EXPECT_NE(told.front().find("keyring"), std::string::npos);
        EXPECT_EQ(settings.lastSecretFailure(), told.front());
        EXPECT_EQ(c.held(settings), "tok-1") << "kept for this session";
        // Built on the same two stores, this finds nothing, because the refused secret was put in
        // neither of them.
        AppSettings nextLaunch(defaults, none, [] { return std::vector<std::string>{}; }, clock);
        EXPECT_EQ(c.held(nextLaunch), "");
        ASSERT_TRUE(defaults.flush());
        EXPECT_EQ(test::readFile(dir / "defaults.json").find("tok-1"), std::string::npos) << "never in plain text";
    }

    // A keyring that is there but refuses one write says so too, once its answer is back; the next stored
    // secret clears it.
    test::ManualMain main;
    // Here the keyring exists, so the setter only queues the write and the refusal comes back
    // later through the main queue. Each check therefore follows settle().
    auto refusing = std::make_shared<MemorySecretBackend>();
    KeychainStore keychain{refusing, std::make_shared<AbsentSecretBackend>()};
    AppSettings settings(defaults, keychain, [] { return std::vector<std::string>{}; }, clock);
    refusing->setFailWrites(true);
    settings.setApiToken("tok-2");
    settle(main);
    ASSERT_TRUE(settings.lastSecretFailure());
    EXPECT_NE(settings.lastSecretFailure()->find("only until nembit quits"), std::string::npos);
    refusing->setFailWrites(false);
    settings.setApiToken("tok-3");
    settle(main);
    EXPECT_EQ(settings.lastSecretFailure(), std::nullopt);
    EXPECT_EQ(keychain.read(AppSettings::apiTokenItem), "tok-3");
}

// A secret the keyring refused is said by the setting's name, never its value, and stored by itself once the
// keyring takes it; two of them are named together.
TEST(AppSettingsSecrets, ASecretTheKeyringRefusedIsSaidByNameAndStoredOnceItTakesIt) {
    test::ManualMain main;
    UserDefaults defaults{fs::path()};
    FakeClock clock;
    auto refusing = std::make_shared<MemorySecretBackend>();
    KeychainStore keychain{refusing, std::make_shared<AbsentSecretBackend>()};
    AppSettings settings(defaults, keychain, [] { return std::vector<std::string>{}; }, clock);
    refusing->setFailWrites(true);

    settings.setR2SecretAccessKey("s3cr3t-value");
    settle(main);
    auto problem = settings.secretRetry().problem().value_or("none");
    // With a start position of 0, rfind can match only at the very beginning, so a result of 0
    // means the text starts with this sentence.
    EXPECT_EQ(problem.rfind("The R2 secret access key could not be saved. ", 0), 0u) << problem;
    EXPECT_NE(problem.find("keeps trying to save it."), std::string::npos) << problem;
    EXPECT_EQ(problem.find("s3cr3t"), std::string::npos) << "never the secret";
    settings.setR2AccessKeyId("key-id-value");
    settle(main);
    problem = settings.secretRetry().problem().value_or("none");
    // The names come in a fixed order, not in the order of failure: the secret key was refused
    // first and is still named second.
    EXPECT_EQ(problem.rfind("The R2 access key ID and the R2 secret access key could not be saved. ", 0), 0u)
        << problem;
    EXPECT_EQ(problem.find("key-id-value"), std::string::npos);

    // Still refused: tried again, still said.
    clock.advance(std::chrono::seconds(5));
    settle(main);
    // The count runs from the start of the test. The two changes and the retry set off by the five
    // seconds come to four write attempts.
    EXPECT_EQ(refusing->attempts(), 4u);
    EXPECT_TRUE(settings.secretRetry().problem());
    refusing->setFailWrites(false);
    // Long enough for the next retry to fall due. No setter is called, so what reaches the keyring
    // now comes from the values the settings held on to.
    clock.advance(std::chrono::seconds(10));
    settle(main);
    EXPECT_FALSE(settings.secretRetry().problem());
    EXPECT_EQ(keychain.read(AppSettings::r2SecretAccessKeyItem), "s3cr3t-value");
    EXPECT_EQ(keychain.read(AppSettings::r2AccessKeyIdItem), "key-id-value");

    // A secret stored in the meantime by a new value goes from the list at once.
    refusing->setFailWrites(true);
    settings.setApiToken("tok-1");
    settle(main);
    ASSERT_TRUE(settings.secretRetry().problem());
    refusing->setFailWrites(false);
    // The clock stands still from here on, so the entry goes because of this setter's own write
    // and not through a timed retry. The refused "tok-1" must not be written over it later.
    settings.setApiToken("tok-2");
    settle(main);
    EXPECT_FALSE(settings.secretRetry().problem());
    EXPECT_EQ(keychain.read(AppSettings::apiTokenItem), "tok-2");
}

class AppSettingsLockedKeyringTest : public ::testing::Test {
protected:
    // Declared first and so destroyed last, after the settings and the keychain whose results are
    // delivered through it.
    test::ManualMain main;
    UserDefaults defaults{fs::path()};
    FakeClock clock;
    std::shared_ptr<MemorySecretBackend> keyring = std::make_shared<MemorySecretBackend>();
    // The keychain shares the fake clock, so a test can run out the time it waits for an answer
    // without waiting in real time.
    KeychainStore keychain{keyring, std::make_shared<AbsentSecretBackend>(), clock};
    AppSettings settings{defaults, keychain, [] { return std::vector<std::string>{}; }, clock};
    // Watches the retry that belongs to the settings, so it is declared after them and destroyed
    // before them.
    SaveProblems problems;
    void SetUp() override { problems.watch(settings.secretRetry(), SaveProblems::LastTry::none); }
    // A minute at a time: shorter than a try waits on the keyring.
    void letAnHourPass() {
        for (int minute = 0; minute < 60; ++minute) {
            clock.advance(std::chrono::minutes(1));
            // Each try that falls due gets its answer before the clock moves again. Otherwise the
            // advancing clock could itself run out the bound of a try still under way.
            settle(main);
        }
    }
};

// Mended: a secret the keyring refused was tried again every 5 seconds doubling to a minute, for ever, so the
// prompt to unlock a keyring whose unlock the user had dismissed came back every minute.
TEST_F(AppSettingsLockedKeyringTest, AfterTheUserTurnedTheUnlockDownOnlyTheirNextChangeOrTryAgainAsksAgain) {
    keyring->setLocked(true);
    settings.setApiToken("tok-1");
    settle(main);
    EXPECT_EQ(settings.lastSecretFailure(), "The keyring is locked and was not unlocked.");
    // lastSecretFailure() gives the bare reason. The problem adds which setting it concerns and
    // what the user can do, and offers Try again instead of promising further tries.
    EXPECT_EQ(settings.secretRetry().problem(),
              "Your sign-in to the nembit service could not be saved. The keyring is locked and was not unlocked. "
              "Nothing is lost: it is kept while nembit is open, and saved once you choose Try again.");
    EXPECT_TRUE(problems.waitsForUser());

    letAnHourPass();
    EXPECT_EQ(keyring->attempts(), 1u) << "nothing asked again by itself";

    // The user's next change of a secret is a try, away from the window; turned down again, it asks once, not
    // once for each secret held.
    settings.setR2AccessKeyId("key-id");
    settle(main);
    // Two secrets are held now, yet the count goes up by one. Once the unlock is turned down the
    // whole round ends, because asking for the second secret would bring the same prompt up again.
    EXPECT_EQ(keyring->attempts(), 2u);
    EXPECT_NE(keyring->lastWriter(), std::this_thread::get_id());
    EXPECT_TRUE(problems.waitsForUser()) << "turned down again";
    letAnHourPass();
    EXPECT_EQ(keyring->attempts(), 2u);

    // Try again, with the keyring unlocked this time, stores them.
    keyring->setLocked(false);
    problems.tryAgain();
    settle(main);
    EXPECT_FALSE(settings.secretRetry().problem());
    EXPECT_FALSE(problems.waitsForUser());
    EXPECT_EQ(keychain.read(AppSettings::apiTokenItem), "tok-1");
    EXPECT_EQ(keychain.read(AppSettings::r2AccessKeyIdItem), "key-id");
}

// Mended: the retry's keyring call ran on the main thread, which the keyring's prompt held while it was up.
TEST_F(AppSettingsLockedKeyringTest, ARetryWaitsOnTheKeyringsPromptAwayFromTheWindowUntilItsBoundOrTheQuit) {
    // The first failure is a plain refusal, not a lock, because a refusal leaves the timed retry
    // running. An unlock turned down would stop it, and the five seconds below would set nothing
    // off.
    keyring->setFailWrites(true);
    settings.setApiToken("tok-1");
    settle(main);
    keyring->setFailWrites(false);
    // The keyring is locked now: its prompt is up until someone answers.
    keyring->holdWrites(true);
    clock.advance(std::chrono::seconds(5));
    // The retry runs on a worker, so the test waits until its write has arrived at the backend.
    // Before that, the writer's thread and the count could still be those of the first attempt.
    ASSERT_TRUE(keyring->waitForHeldWrite());
    EXPECT_NE(keyring->lastWriter(), std::this_thread::get_id());
    // A change meanwhile waits for the try under way, rather than asking the keyring from the window.
    settings.setR2AccessKeyId("key-id");
    // Two attempts: the refusal at the start and the retry now held. The setter has added none,
    // though its value can already be read from the settings.
    EXPECT_EQ(keyring->attempts(), 2u);
    EXPECT_EQ(settings.r2AccessKeyId(), "key-id");

    // A prompt left unanswered is dismissed, and counts as turned down.
    clock.advance(KeychainStore::answerBound);
    settle(main);
    EXPECT_TRUE(problems.waitsForUser());
    EXPECT_EQ(keyring->attempts(), 2u) << "not asked again after the user did not answer";
    const auto problem = settings.secretRetry().problem().value_or("none");
    EXPECT_EQ(problem.rfind("Your sign-in to the nembit service and the R2 access key ID could not be saved. The "
                            "keyring is locked",
                            0),
              0u)
        << problem;

    // The quit ends a try waiting on the prompt within the quit's own bound.
    problems.tryAgain();
    ASSERT_TRUE(keyring->waitForHeldWrite());
    stopMainLoop();
    // These two seconds are real time and much shorter than the other waits, so a worker still
    // stuck at the prompt fails the test.
    EXPECT_TRUE(Executor::waitForAllIdle(std::chrono::steady_clock::now() + std::chrono::seconds(2)));
    // Three attempts, with two secrets held: after the quit the second one is not started.
    EXPECT_EQ(keyring->attempts(), 3u) << "the quit ends the whole try";
}

// Mended: a setter stored its secret on the main thread, so the first change of a secret on a locked keyring held
// the window while its unlock prompt was up.
TEST_F(AppSettingsLockedKeyringTest, ASettersWriteNeverWaitsOnTheKeyringAndTheNoticeFollowsItsAnswer) {
    // The keyring's prompt is up until someone answers: the setter returns meanwhile.
    keyring->holdWrites(true);
    settings.setApiToken("tok-1");
    ASSERT_TRUE(keyring->waitForHeldWrite());
    EXPECT_NE(keyring->lastWriter(), std::this_thread::get_id());
    EXPECT_EQ(settings.apiToken(), "tok-1");
    // The store answers with the value waiting to be written, so readers see the change before the
    // backend has it.
    EXPECT_EQ(keychain.read(AppSettings::apiTokenItem), "tok-1");
    // Changes made meanwhile wait their turn, and only the last is written.
    settings.setApiToken("tok-2");
    settings.setApiToken(" ");
    settings.setApiToken("tok-3");
    // settle() would not do here: it waits for idle workers, and the held write keeps one busy
    // until the hold is lifted.
    main.drain();
    EXPECT_FALSE(settings.secretRetry().problem()) << "nothing is said before the keyring answers";
    keyring->holdWrites(false);
    settle(main);
    EXPECT_EQ(keyring->read(AppSettings::apiTokenItem), "tok-3");
    // Four changes make two writes. "tok-1" was already under way, and "tok-3" took the place of
    // "tok-2" and of the removal that the blank value asked for.
    EXPECT_EQ(keyring->attempts(), 2u);
    EXPECT_FALSE(settings.secretRetry().problem());

    // What the notice says follows the write's answer, not the setter.
    keyring->setFailWrites(true);
    keyring->holdWrites(true);
    settings.setApiToken("tok-4");
    ASSERT_TRUE(keyring->waitForHeldWrite());
    main.drain();
    EXPECT_FALSE(settings.secretRetry().problem());
    keyring->holdWrites(false);
    settle(main);
    EXPECT_EQ(settings.secretRetry().problem().value_or("").rfind("Your sign-in to the nembit service could not be "
                                                                  "saved.",
                                                                  0),
              0u);
    // The refused value leaves the earlier one in the keyring, so the session holds "tok-4" while
    // a later start would read "tok-3".
    EXPECT_EQ(keyring->read(AppSettings::apiTokenItem), "tok-3");
    EXPECT_EQ(settings.apiToken(), "tok-4") << "kept for the session";
}

// The card link and the settings write the same pairing-key item: through one queue, the last change made is the
// one kept, whoever made it.
TEST_F(AppSettingsLockedKeyringTest, TheCardLinkAndTheSettingsWriteThePairingKeyInTheOrderMade) {
    // Has its own route to the pairing-key item but shares the keychain with the settings, and
    // that shared queue is what keeps the two in order.
    PocketCardMemory memory(defaults, keychain, clock);
    const struct Case {
        const char* what;
        std::vector<std::function<void()>> changes;
        std::optional<std::string> kept;
    } cases[] = {
        {"the link's removal last",
         {[&] { memory.rememberAcceptedKey("AAAAAAAAAAAAAAA1", std::nullopt); },
          [&] { settings.setPocketPairingKey("BBBBBBBBBBBBBBB2"); }, [&] { memory.deleteSingleCardKey(); }},
         std::nullopt},
        {"the settings' key last",
         {[&] { memory.deleteSingleCardKey(); }, [&] { settings.setPocketPairingKey("CCCCCCCCCCCCCCC3"); }},
         "CCCCCCCCCCCCCCC3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        keyring->holdWrites(true);
        // A write to an unrelated item takes the worker and is held there. The changes that follow
        // then all queue up behind it, so the order of the queue decides the result and not the
        // speed of each write.
        keychain.queueWrite("first", "nembit.test.first");
        ASSERT_TRUE(keyring->waitForHeldWrite());
        for (const auto& change : c.changes) change();
        keyring->holdWrites(false);
        settle(main);
        EXPECT_EQ(keyring->read(AppSettings::pocketPairingKeyItem), c.kept);
    }
}

// Mended: on a locked keyring the start asked for each secret in turn, and a read whose prompt was dismissed came
// back as no secret at all, which later saves wrote over: the card's record lost its key, the settings' key was
// cleared from the card's, and an old entry of the user defaults went over the keyring's later value.
TEST(AppSettingsStart, ALockedKeyringIsAskedOnceAndWhatItHeldBackIsNeverWrittenOver) {
    test::ManualMain main;
    test::TempDir dir;
    UserDefaults defaults(dir / "defaults.json");
    FakeClock clock;
    auto keyring = std::make_shared<MemorySecretBackend>();
    KeychainStore keychain{keyring, std::make_shared<AbsentSecretBackend>(), clock};
    // Serves twice: as what the keyring holds before the start and as what it must still hold at
    // the end.
    const std::map<std::string, std::string> held = {
        {std::string(AppSettings::pocketPairingKeyItem), "AbCdEfGh12345678"},
        {std::string(AppSettings::r2AccessKeyIdItem), "key-id"},
        {std::string(AppSettings::r2SecretAccessKeyItem), "secret"},
        {std::string(AppSettings::apiTokenItem), "current-token"},
        {std::string(AppSettings::teamsWebhookUrlItem), "https://teams.example/hook"},
        {std::string(AppSettings::customWebhookUrlItem), "https://hooks.example/path"},
        {pocketCardKeyItem("Pocket-1"), "AbCdEfGh12345678"},
    };
    for (const auto& [item, value] : held) keyring->write(item, value);
    defaults.setString("pocket.cardName", "Pocket-1");
    // The record in the defaults has no pairing key, as keys are kept in the keyring. A save that
    // took the unreadable key for a missing one would remove the card's item.
    defaults.setData(std::string(pocketCardsKey), R"({"Pocket-1":{"nickname":"Desk","changedAt":5}})");
    // Conflicts with "current-token" in the keyring on purpose. If a locked read passed for an
    // empty one, the start would move this older value over the newer.
    defaults.setString("apiToken", "old-token");
    keyring->setLocked(true);
    // The count shows even a write that puts back the same value, which comparing the contents
    // would not.
    const auto writesBefore = keyring->writeCount();

    {
        // The inner block is the first launch. These settings are gone before the keyring is
        // unlocked and the next launch begins.
        AppSettings settings(defaults, keychain, [] { return std::vector<std::string>{}; }, clock);
        DefaultsRememberedPocketCards remembered(defaults, keychain, clock);
        settings.useRememberedCards(&remembered);
        EXPECT_EQ(keyring->unlockPrompts(), 1u) << "asked once, not once for each secret";
        EXPECT_EQ(settings.apiToken(), "");
        // What the start and later saves do with the keys they could not read.
        settings.adoptCurrentPocketCard();
        settings.setPocketDeviceNickname("Kitchen");
        remembered.displayName(std::string("Pocket-1"), settings.pocketDeviceNickname());
        settle(main);
        EXPECT_EQ(keyring->unlockPrompts(), 1u);
    }
    keyring->setLocked(false);
    EXPECT_EQ(keyring->writeCount(), writesBefore);
    for (const auto& [item, value] : held) EXPECT_EQ(keyring->read(item), value) << item;
    EXPECT_EQ(defaults.string("apiToken"), "old-token") << "kept for a start that can read the keyring";
    const auto cards = readPocketCards(defaults, keychain);
    ASSERT_TRUE(cards.contains("Pocket-1"));
    // The nickname was saved while the keyring was locked, and the key it could not read then is
    // still joined to the same record.
    EXPECT_EQ(cards.at("Pocket-1").nickname, "Kitchen");
    EXPECT_EQ(cards.at("Pocket-1").pairingKey, "AbCdEfGh12345678");

    // A later start with the keyring open reads them all, and moves nothing over them.
    AppSettings next(defaults, keychain, [] { return std::vector<std::string>{}; }, clock);
    EXPECT_EQ(next.apiToken(), "current-token");
    EXPECT_EQ(next.pocketPairingKey(), "AbCdEfGh12345678");
    // Now that the keyring's own token can be read, it wins and the old entry has no more use, so
    // this start removes it.
    EXPECT_FALSE(defaults.contains("apiToken"));
}

// The setting changed in a child process that is killed right after the change; its exit status, or -1.
int changeThenDie(const fs::path& file, const std::string& setting, const std::string& value) {
    // The strings own the text that argv points into, so all of them are in place before any
    // pointer is taken. Growing the vector later could move them and leave the pointers dangling.
    std::vector<std::string> args{NEMBIT_SETTINGS_CHANGE_CHILD, file.string(), setting, value};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    // The argument array handed to a new process must end with a null pointer.
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn returns the error number itself, so any result but 0 means that no child was
    // started.
    if (::posix_spawn(&pid, NEMBIT_SETTINGS_CHANGE_CHILD, nullptr, nullptr, argv.data(), environ) != 0) return -1;
    // Zero reads as a normal exit. If the wait fails and leaves it untouched, the result is -1 and
    // not some signal's number.
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child that ends by itself also gives -1, whatever its exit code. Only death by a signal
    // yields that signal's number, which lets the caller insist on SIGKILL.
    return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
}

// Mended: the settings a later start acts on (how long audio stays, which may delete it at the start; whether audio
// leaves this computer; whether the card's recordings are deleted) were written lazily, so a crash soon after the
// change brought the old value back.
TEST_F(AppSettingsTest, ASettingALaterStartActsOnIsOnDiskBeforeTheChangeReturns) {
    const struct Case {
        const char* setting;
        const char* value;
        std::function<std::string(const AppSettings&)> read;
    } cases[] = {
        {"audioRetention", "week", [](const AppSettings& s) { return s.audioRetention(); }},
        {"transcriptionEngine", "OpenAI (gpt-4o-transcribe)", [](const AppSettings& s) { return s.transcriptionEngine(); }},
        {"pocketAutoDeleteAfterTransfer", "true",
         [](const AppSettings& s) { return std::string(s.pocketAutoDeleteAfterTransfer() ? "true" : "false"); }},
    };
    // Loading replaces an unknown engine name. If this text were no longer a known name, the test
    // below would fail for that and not because of a lost write.
    ASSERT_EQ(transcriptionEngineMode::fromRawValue("OpenAI (gpt-4o-transcribe)"), TranscriptionEngineMode::openAI);
    for (const Case& c : cases) {
        {
            auto before = load();
            // The new value must differ from the one in force, or the check after the crash would
            // pass with nothing written.
            ASSERT_NE(c.read(*before), c.value) << c.setting;
        }
        // Puts the parent's own saves on disk first, so the child starts from the full file and no
        // pending save is left to overwrite its change.
        ASSERT_TRUE(defaults->flush());
        ASSERT_EQ(changeThenDie(dir / "defaults.json", c.setting, c.value), SIGKILL) << c.setting;
        // The parent's object still has the values from before the child ran, so the file must be
        // read afresh.
        defaults = std::make_unique<UserDefaults>(dir / "defaults.json");
        EXPECT_EQ(c.read(*load()), c.value) << c.setting << " came back with its old value after the crash";
    }
}

// A change that the disk does not take is said, and the next one that reaches it clears that.
TEST_F(AppSettingsTest, AChangeALaterStartActsOnThatCannotBeWrittenIsReportedAsNotSaved) {
    auto s = load();
    std::vector<std::string> told;
    const auto listening = s->notSaved.connect([&](const std::string& sentence) { told.push_back(sentence); });
    {
        // No room on the disk for the settings file.
        test::FileSizeLimit full(16);
        s->setAudioRetention("month");
        // This setting is saved lazily and nobody waits for the result, so it adds no notice
        // although the disk is just as full.
        s->setConsentReminder(false);
    }
    EXPECT_EQ(s->audioRetention(), "month") << "the change holds for this session";
    ASSERT_EQ(told.size(), 1u) << "only the setting a later start acts on is waited for";
    ASSERT_TRUE(s->lastUnsavedChange());
    EXPECT_EQ(s->lastUnsavedChange()->setting, "audioRetention");
    EXPECT_EQ(s->lastUnsavedChange()->sentence, told.front());
    EXPECT_NE(told.front().find("How long audio is kept"), std::string::npos) << told.front();
    EXPECT_NE(told.front().find("next start may go back"), std::string::npos) << told.front();

    // Assigning the same value still writes it. With the size limit gone this save succeeds, which
    // clears the unsaved change.
    s->setAudioRetention("month");
    EXPECT_EQ(s->lastUnsavedChange(), std::nullopt);
    EXPECT_EQ(reread().string("audioRetention"), "month");
    // A save that works clears the record quietly and sends no second notice.
    EXPECT_EQ(told.size(), 1u);
}

} // namespace
} // namespace nembit
