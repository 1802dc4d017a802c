#include "app/AppSettings.h"

#include "app/KeychainStore.h"
#include "base/Clock.h"
#include "base/Text.h"
#include "base/UserDefaults.h"
#include "app/TemplateNames.h"
#include "app/RememberedPocketCards.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <utility>

namespace nembit {

namespace {

// Guards gSupportedModels, both while it is replaced and while shared()'s settings call it.
std::mutex gModelsMutex;
AppSettings::SupportedModels gSupportedModels;

// Clamps in 64 bits before narrowing, so a large stored number cannot wrap in the cast: 0 gives 1,
// 7 gives 3, and 4294967297 gives 3 rather than 1.
int clampedTranscriptions(std::int64_t value) { return static_cast<int>(std::clamp<std::int64_t>(value, 1, 3)); }

} // namespace

// Empty text gives false, so a caller that needs content must test the length itself, as
// isValidPocketPairingKey() does.
bool hasNonAlphanumericCharacter(std::string_view text) {
    // Any byte outside ASCII belongs to a scalar that is not an ASCII letter or digit.
    return std::any_of(text.begin(), text.end(), [](char c) {
        return !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
    });
}

bool AppSettings::isValidPocketPairingKey(std::string_view key) {
    // Only ASCII passes the second test, so bytes and characters agree.
    return key.size() == 16 && !hasNonAlphanumericCharacter(key);
}

// May be called again: shared() looks the function up at each question, so later calls of
// modelSupported() use the new one. The default transcription quality is chosen only at
// construction and does not follow.
void AppSettings::installSupportedModels(SupportedModels supportedModels) {
    std::lock_guard lock(gModelsMutex);
    gSupportedModels = std::move(supportedModels);
}

AppSettings& AppSettings::shared() {
    // Built on the first call, which reads the defaults and the keyring there and then.
    static AppSettings settings(UserDefaults::standard(), KeychainStore::shared(),
                                [] {
                                    // The lock is held while the installed function runs, so that
                                    // function must not call installSupportedModels() or ask the
                                    // shared settings about a model: the mutex is not recursive.
                                    std::lock_guard lock(gModelsMutex);
                                    return gSupportedModels ? gSupportedModels() : std::vector<std::string>{};
                                },
                                Clock::system());
    return settings;
}

// Fills the members directly instead of through the setters, so loading neither saves nor
// announces each value. A missing entry gets the default given beside it.
AppSettings::AppSettings(UserDefaults& defaults, KeychainStore& keychain, SupportedModels supportedModels,
                         Clock& clock)
    : defaults_(defaults), keychain_(keychain), supportedModels_(std::move(supportedModels)), clock_(clock),
      secretRetry_(clock, {}, "AppSettings", [this] { saveSecretsAgain(); }) {
    auto& d = defaults_;
    summaryLanguage_ = d.string("summaryLanguage").value_or("English (Australia)");
    spokenLanguage_ = d.string("spokenLanguage").value_or("English");
    // A default picked here is not saved, so without a stored choice it is picked again at each
    // start and can change with the models supported. It needs supportedModels_, which the
    // initialiser list has already set.
    if (auto stored = d.string("transcriptionQuality"))
        transcriptionQuality_ = *stored;
    else
        transcriptionQuality_ = modelSupported(transcriptionQuality::accurateModelName) ? "accurate" : "fast";
    simultaneousTranscriptions_ = clampedTranscriptions(d.integer("simultaneousTranscriptions").value_or(2));
    defaultTheme_ = TemplateNames::current(d.string("defaultTheme").value_or("Meeting"));

    const auto mode = transcriptionEngineMode::fromRawValue(d.string("transcriptionEngine").value_or(""))
                          .value_or(TranscriptionEngineMode::onDeviceWhisper);
    transcriptionEngine_ = std::string(transcriptionEngineMode::rawValue(mode));
    // Written back so that the stored text is a known raw value from here on, even when it was
    // absent or not recognised.
    d.setString("transcriptionEngine", transcriptionEngine_);

    autoSummarize_ = d.boolean("autoSummarize").value_or(true);
    sendSummariesToTeams_ = d.boolean("sendSummariesToTeams").value_or(true);
    calendarMatching_ = d.boolean("calendarMatching").value_or(true);
    speakerDiarisation_ = d.boolean("speakerDiarisation").value_or(true);
    audioRetention_ = d.string("audioRetention").value_or("forever");
    consentReminder_ = d.boolean("consentReminder").value_or(true);
    pocketDeviceNickname_ = d.string("pocketDeviceNickname").value_or("");

    // Comes before the read, so a value it moves is picked up in this same start. The other
    // secrets below follow the same order.
    keychain_.migrateFromDefaults(pocketSessionKeyDefaultsKey, pocketPairingKeyItem, d);
    // A stored key of the wrong shape is ignored, which leaves the pairing key empty; the
    // keyring's entry is not touched here.
    if (auto key = keychain_.read(pocketPairingKeyItem); key && isValidPocketPairingKey(*key)) pocketPairingKey_ = *key;

    pocketAutoDeleteAfterTransfer_ = d.boolean("pocketAutoDeleteAfterTransfer").value_or(false);
    archiveRecordings_ = d.boolean("archiveRecordings").value_or(false);
    archiveToOwnBucket_ = d.boolean("archiveToOwnBucket").value_or(false);
    isDeviceMarkedLost_ = d.boolean("isDeviceMarkedLost").value_or(false);
    lostContactInfo_ = d.string("lostContactInfo").value_or("");
    r2BucketName_ = d.string("r2BucketName").value_or("nembit-audio");
    r2AccountId_ = d.string("r2AccountId").value_or("");

    keychain_.migrateFromDefaults("r2AccessKeyId", r2AccessKeyIdItem, d);
    keychain_.migrateFromDefaults("r2SecretAccessKey", r2SecretAccessKeyItem, d);
    keychain_.migrateFromDefaults("apiToken", apiTokenItem, d);
    keychain_.migrateFromDefaults("teamsWebhookUrl", teamsWebhookUrlItem, d);
    keychain_.migrateFromDefaults("customWebhookUrl", customWebhookUrlItem, d);
    teamsWebhookUrl_ = keychain_.read(teamsWebhookUrlItem).value_or("");
    customWebhookUrl_ = keychain_.read(customWebhookUrlItem).value_or("");
    r2AccessKeyId_ = keychain_.read(r2AccessKeyIdItem).value_or("");
    r2SecretAccessKey_ = keychain_.read(r2SecretAccessKeyItem).value_or("");
    // A stored host has no say: the service's address is the constant apiHost.
    d.remove("apiHost");
    apiToken_ = keychain_.read(apiTokenItem).value_or("");
    customWords_ =
        std::make_shared<const std::vector<std::string>>(d.stringArray("customWords").value_or(std::vector<std::string>{}));
}

AppSettings::~AppSettings() {
    // A write waiting on the keyring's prompt ends here, dismissing it.
    keyringStop_.request_stop();
}

// The member is set first because the save steps read it, not `value`, which has been moved from.
// `changed` comes last, so its listeners find the save already tried and any failure recorded.
// There is no test for equality: assigning the same value saves and announces it again.
template <typename T, typename Save>
void AppSettings::assign(T& member, T value, std::string_view name, Save save) {
    member = std::move(value);
    save();
    changed(name);
}

// In these macros `key` is both the entry in the defaults and the name that `changed` announces.
#define NEMBIT_TEXT_SETTING(setter, member, key)                                                              \
    void AppSettings::setter(std::string value) {                                                             \
        assign(member, std::move(value), key, [this] { defaults_.setString(key, member); });                  \
    }
#define NEMBIT_BOOL_SETTING(setter, member, key)                                                              \
    void AppSettings::setter(bool value) {                                                                    \
        assign(member, value, key, [this] { defaults_.setBool(key, member); });                               \
    }
// For a setting a later start acts on: on the disk before anything acts on the change.
#define NEMBIT_DURABLE_TEXT_SETTING(setter, member, key, what)                                               \
    void AppSettings::setter(std::string value) {                                                             \
        assign(member, std::move(value), key, [this] {                                                        \
            defaults_.setString(key, member);                                                                 \
            persist(key, what);                                                                               \
        });                                                                                                   \
    }
#define NEMBIT_DURABLE_BOOL_SETTING(setter, member, key, what)                                               \
    void AppSettings::setter(bool value) {                                                                    \
        assign(member, value, key, [this] {                                                                   \
            defaults_.setBool(key, member);                                                                   \
            persist(key, what);                                                                               \
        });                                                                                                   \
    }
// Here `key` is only the announced name; the value is stored in the keyring under `item`.
#define NEMBIT_SECRET_SETTING(setter, member, key, item)                                                      \
    void AppSettings::setter(std::string value) {                                                             \
        /* The write trims and deletes on blank; the value in memory stays as assigned. */                    \
        assign(member, std::move(value), key, [this] { saveSecret(member, item); });                          \
    }

// The generated setters keep text as given, without checking it. Readers that need a known value,
// such as transcriptionEngineMode() and summaryLocaleCode(), fall back when they do not recognise
// it.
NEMBIT_TEXT_SETTING(setSummaryLanguage, summaryLanguage_, "summaryLanguage")
NEMBIT_TEXT_SETTING(setSpokenLanguage, spokenLanguage_, "spokenLanguage")
NEMBIT_TEXT_SETTING(setDefaultTheme, defaultTheme_, "defaultTheme")
// Whether recordings leave this computer, and how long their audio stays on it.
NEMBIT_DURABLE_TEXT_SETTING(setTranscriptionEngine, transcriptionEngine_, "transcriptionEngine",
                            "The choice of transcription engine")
NEMBIT_DURABLE_TEXT_SETTING(setAudioRetention, audioRetention_, "audioRetention", "How long audio is kept")
NEMBIT_TEXT_SETTING(setLostContactInfo, lostContactInfo_, "lostContactInfo")
NEMBIT_TEXT_SETTING(setR2BucketName, r2BucketName_, "r2BucketName")
NEMBIT_TEXT_SETTING(setR2AccountId, r2AccountId_, "r2AccountId")
NEMBIT_TEXT_SETTING(setTranscriptionQuality, transcriptionQuality_, "transcriptionQuality")
NEMBIT_BOOL_SETTING(setAutoSummarize, autoSummarize_, "autoSummarize")
NEMBIT_BOOL_SETTING(setSendSummariesToTeams, sendSummariesToTeams_, "sendSummariesToTeams")
NEMBIT_BOOL_SETTING(setCalendarMatching, calendarMatching_, "calendarMatching")
NEMBIT_BOOL_SETTING(setSpeakerDiarisation, speakerDiarisation_, "speakerDiarisation")
NEMBIT_BOOL_SETTING(setConsentReminder, consentReminder_, "consentReminder")
// Whether recordings are deleted from the card.
NEMBIT_DURABLE_BOOL_SETTING(setPocketAutoDeleteAfterTransfer, pocketAutoDeleteAfterTransfer_,
                            "pocketAutoDeleteAfterTransfer", "Deleting recordings from the card after transfer")
NEMBIT_BOOL_SETTING(setArchiveRecordings, archiveRecordings_, "archiveRecordings")
NEMBIT_BOOL_SETTING(setArchiveToOwnBucket, archiveToOwnBucket_, "archiveToOwnBucket")
NEMBIT_BOOL_SETTING(setIsDeviceMarkedLost, isDeviceMarkedLost_, "isDeviceMarkedLost")
NEMBIT_SECRET_SETTING(setR2AccessKeyId, r2AccessKeyId_, "r2AccessKeyId", r2AccessKeyIdItem)
NEMBIT_SECRET_SETTING(setR2SecretAccessKey, r2SecretAccessKey_, "r2SecretAccessKey", r2SecretAccessKeyItem)
NEMBIT_SECRET_SETTING(setApiToken, apiToken_, "apiToken", apiTokenItem)
NEMBIT_SECRET_SETTING(setTeamsWebhookUrl, teamsWebhookUrl_, "teamsWebhookUrl", teamsWebhookUrlItem)
NEMBIT_SECRET_SETTING(setCustomWebhookUrl, customWebhookUrl_, "customWebhookUrl", customWebhookUrlItem)

#undef NEMBIT_TEXT_SETTING
#undef NEMBIT_BOOL_SETTING
#undef NEMBIT_DURABLE_TEXT_SETTING
#undef NEMBIT_DURABLE_BOOL_SETTING
#undef NEMBIT_SECRET_SETTING

void AppSettings::setCustomWords(std::vector<std::string> value) {
    // Each change makes a new list, so whoever holds the pointer from sharedCustomWords() keeps
    // reading the old one undisturbed. The defaults are handed the same pointer.
    assign(customWords_, std::make_shared<const std::vector<std::string>>(std::move(value)), "customWords",
           [this] { defaults_.shareStringArray("customWords", customWords_); });
}

void AppSettings::setSimultaneousTranscriptions(std::int64_t value) {
    assign(simultaneousTranscriptions_, clampedTranscriptions(value), "simultaneousTranscriptions",
           [this] { defaults_.setInteger("simultaneousTranscriptions", simultaneousTranscriptions_); });
}

void AppSettings::setPocketDeviceNickname(std::string value) {
    assign(pocketDeviceNickname_, std::move(value), "pocketDeviceNickname", [this] { savePocketDeviceNickname(); });
}

// Written out, like the nickname's setter above, because its save step also passes the value on to
// the remembered cards.
void AppSettings::setPocketPairingKey(std::string value) {
    assign(pocketPairingKey_, std::move(value), "pocketPairingKey", [this] { savePocketPairingKey(); });
}

void AppSettings::saveSecret(const std::string& value, std::string_view item) {
    if (const auto reason = keychain_.unavailableReason()) {
        // No keyring answers in this run: said at once, as no write could wait on one.
        lastSecretFailure_ = *reason;
        keyringRefusal_ = *reason;
        unsavedSecrets_.insert_or_assign(std::string(item), &value);
        publishUnsavedSecrets();
        secretNotSaved(*reason);
        return;
    }
    std::vector<KeychainStore::Change> writes{secretWrite(item, value, true)};
    // Once the user turned the keyring's unlock down, their next change is the try of every secret held.
    if (keyringDeclined_)
        for (const auto& [other, member] : unsavedSecrets_)
            if (other != item && !writing_.contains(other)) writes.push_back(secretWrite(other, *member, false));
    keychain_.queueWrites(std::move(writes), keyringStop_.get_token());
}

KeychainStore::Change AppSettings::secretWrite(std::string_view item, const std::string& value, bool told) {
    const auto ticket = ++keyringTickets_;
    writing_.insert_or_assign(std::string(item), ticket);
    return {value, std::string(item),
            [self = std::weak_ptr(self_), item = std::string(item), ticket, told](SecretBackend::Written written) {
                if (const auto settings = self.lock()) (*settings)->finishSecret(item, ticket, written, told);
            }};
}

void AppSettings::saveSecretsAgain() {
    std::vector<KeychainStore::Change> writes;
    for (const auto& [item, member] : unsavedSecrets_)
        if (!writing_.contains(item)) writes.push_back(secretWrite(item, *member, false));
    if (!writes.empty()) keychain_.queueWrites(std::move(writes), keyringStop_.get_token());
}

void AppSettings::finishSecret(const std::string& item, std::uint64_t ticket, SecretBackend::Written written,
                               bool told) {
    const auto at = writing_.find(item);
    // The answer to a later change of the secret is the one that counts.
    if (at == writing_.end() || at->second != ticket) return;
    writing_.erase(at);
    if (written == SecretBackend::Written::stored) {
        lastSecretFailure_.reset();
        if (unsavedSecrets_.erase(item) > 0) publishUnsavedSecrets();
        return;
    }
    keyringDeclined_ = written == SecretBackend::Written::declined;
    keyringRefusal_ = keyringDeclined_ ? std::string(KeychainStore::declinedSentence)
                                       : keychain_.unavailableReason().value_or(
                                             "The keyring did not store the secret, so it is kept only until "
                                             "nembit quits.");
    unsavedSecrets_.insert_or_assign(item, secretMember(item));
    if (told) lastSecretFailure_ = keyringRefusal_;
    publishUnsavedSecrets();
    if (told) secretNotSaved(keyringRefusal_);
}

const std::string* AppSettings::secretMember(std::string_view item) const {
    if (item == pocketPairingKeyItem) return &pocketPairingKey_;
    if (item == r2AccessKeyIdItem) return &r2AccessKeyId_;
    if (item == r2SecretAccessKeyItem) return &r2SecretAccessKey_;
    if (item == apiTokenItem) return &apiToken_;
    if (item == teamsWebhookUrlItem) return &teamsWebhookUrl_;
    return &customWebhookUrl_;
}

namespace {

// What the screens call a secret setting, never what it holds.
std::string secretName(std::string_view item) {
    // The names start in lower case because they are joined into a list; publishUnsavedSecrets()
    // raises the first letter of the whole.
    if (item == AppSettings::pocketPairingKeyItem) return "the Pocket card's pairing key";
    if (item == AppSettings::r2AccessKeyIdItem) return "the R2 access key ID";
    if (item == AppSettings::r2SecretAccessKeyItem) return "the R2 secret access key";
    if (item == AppSettings::apiTokenItem) return "your sign-in to the nembit service";
    if (item == AppSettings::teamsWebhookUrlItem) return "the Teams webhook address";
    if (item == AppSettings::customWebhookUrlItem) return "the custom webhook address";
    // A new secret needs its own line above, or the user is told only this general name.
    return "a secret setting";
}

} // namespace

// Call it after each change to unsavedSecrets_, so that the retry's wording matches what is still
// waiting.
void AppSettings::publishUnsavedSecrets() {
    if (unsavedSecrets_.empty()) {
        // With nothing left to store, an earlier refusal no longer counts, and the next change of
        // a secret is tried directly again.
        keyringDeclined_ = false;
        return secretRetry_.succeeded();
    }
    std::string what;
    std::size_t left = unsavedSecrets_.size();
    for (const auto& [item, member] : unsavedSecrets_) {
        what += secretName(item);
        --left;
        // `left` counts the names still to come. For three it runs 2, 1, 0, giving "A, B and C";
        // for two, "A and B"; a single name gets no separator.
        what += left > 1 ? ", " : left == 1 ? " and " : "";
    }
    // The list is not empty here, so there is a first character. The cast matters because toupper
    // is undefined for negative values of char.
    what[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(what[0])));
    const bool one = unsavedSecrets_.size() == 1;
    // The wording goes in before the failure is reported, so the report goes with the current
    // list.
    secretRetry_.setWording({what, one ? "it is kept" : "they are kept", one ? "it" : "them"});
    secretRetry_.failed(
        {keyringDeclined_ ? SaveFailure::Cause::declined : SaveFailure::Cause::other, keyringRefusal_, {}, 0});
}

// The setter has already put the value in the defaults; this asks for it to reach the disk. A
// failure does not roll the value back. Only one failure is remembered: a later one replaces it,
// and the next success of either durable kind of setting clears it.
void AppSettings::persist(std::string_view setting, std::string_view what) {
    if (defaults_.persist()) {
        lastUnsavedChange_.reset();
        return;
    }
    lastUnsavedChange_ = UnsavedChange{
        std::string(setting),
        std::string(what) + " was changed for now, but the settings file could not be written in time, so the next "
                            "start may go back to the previous choice. Choose it again to try once more."};
    // Sent after lastUnsavedChange_ is set, so a listener can read it, and before assign()
    // announces the change itself.
    notSaved(lastUnsavedChange_->sentence);
}

// The cards are not owned: they must outlive their use here, or be taken away again with null.
void AppSettings::useRememberedCards(RememberedPocketCards* cards) { rememberedCards_ = cards; }

// The card is given the key even when the keyring refused it. An empty key is passed on as none.
void AppSettings::savePocketPairingKey() {
    saveSecret(pocketPairingKey_, pocketPairingKeyItem);
    if (!rememberedCards_) return;
    rememberedCards_->setCurrentCardKey(pocketPairingKey_.empty() ? std::nullopt
                                                                  : std::optional<std::string>(pocketPairingKey_));
}

void AppSettings::savePocketDeviceNickname() {
    defaults_.setString("pocketDeviceNickname", pocketDeviceNickname_);
    if (rememberedCards_) rememberedCards_->saveCurrentCardNickname(pocketDeviceNickname_);
}

void AppSettings::adoptCurrentPocketCard() {
    if (!rememberedCards_) return;
    const auto card = rememberedCards_->currentCard();
    if (!card) return;
    // A key the keyring holds locked is not taken for none, which would delete the settings' own.
    if (!card->pairingKeyLocked && pocketPairingKey_ != card->pairingKey) setPocketPairingKey(card->pairingKey);
    if (pocketDeviceNickname_ != card->nickname) setPocketDeviceNickname(card->nickname);
}

// The nickname counts only when there are remembered cards; without them the card's own name is
// used, or "Pocket card" when it has none.
std::string AppSettings::pocketCardDisplayName(const std::optional<std::string>& cardName) const {
    if (rememberedCards_) return rememberedCards_->displayName(cardName, pocketDeviceNickname_);
    return cardName.value_or("Pocket card");
}

// Asks for the list afresh each time and wants an exact match. The first test is needed because
// calling an empty std::function throws.
bool AppSettings::modelSupported(std::string_view model) const {
    if (!supportedModels_) return false;
    const auto models = supportedModels_();
    return std::find(models.begin(), models.end(), model) != models.end();
}

TranscriptionEngineMode AppSettings::transcriptionEngineMode() const {
    return transcriptionEngineMode::fromRawValue(transcriptionEngine_).value_or(TranscriptionEngineMode::onDeviceWhisper);
}

const SpokenLanguage& AppSettings::spokenLanguageEntry() const { return SpokenLanguage::named(spokenLanguage_); }

// Any other summary language, the default "English (Australia)" included, gives "en-AU".
std::string AppSettings::summaryLocaleCode() const {
    if (summaryLanguage_ == "English (United States)") return "en-US";
    if (summaryLanguage_ == "English (United Kingdom)") return "en-GB";
    if (summaryLanguage_ == "English (New Zealand)") return "en-NZ";
    return "en-AU";
}

// Spoken English takes its region from the summary language: with "English (United Kingdom)" it
// gives "en-GB". Any other spoken language uses its own identifier, whatever the summary language
// is.
std::string AppSettings::speechLocaleCode() const {
    const auto& entry = spokenLanguageEntry();
    return entry.whisperCode == "en" ? summaryLocaleCode() : entry.localeIdentifier;
}

// A stored "accurate" counts only where the model is supported. Otherwise this gives fast and
// leaves the stored choice as it is, so it applies again once the model is supported.
TranscriptionQuality AppSettings::effectiveTranscriptionQuality() const {
    return transcriptionQuality_ == "accurate" && modelSupported(transcriptionQuality::accurateModelName)
               ? TranscriptionQuality::accurate
               : TranscriptionQuality::fast;
}

// Uses the effective quality, not the stored one, so an unsupported accurate model is not asked
// for.
std::string AppSettings::onDeviceModelName() const {
    return transcriptionQuality::modelName(spokenLanguageEntry().whisperCode, effectiveTranscriptionQuality());
}

} // namespace nembit
