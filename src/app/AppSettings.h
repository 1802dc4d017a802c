#pragma once

#include "base/SaveRetry.h"
#include "base/Signal.h"
#include "app/SpokenLanguage.h"
#include "app/TranscriptionEngineMode.h"
#include "app/TranscriptionQuality.h"
#include "app/KeychainStore.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace nembit {

class Clock;
class RememberedPocketCards;
class UserDefaults;

// Whether the text holds a Unicode scalar that is not an ASCII letter or digit.
bool hasNonAlphanumericCharacter(std::string_view text);

// Every user preference, read once at start and saved the moment a property is
// assigned: to the user defaults under its name, or for the secrets to the
// keyring. Main thread only.
class AppSettings {
public:
    // The on-device recogniser's list of model names it supports here; only
    // membership is tested.
    using SupportedModels = std::function<std::vector<std::string>()>;

    static constexpr std::string_view apiHost = "https://api.nembit.app";
    static constexpr std::string_view pocketSessionKeyDefaultsKey = "pocket.sessionKey";
    static constexpr std::string_view pocketPairingKeyItem = "nembit.pocket.sessionKey";
    static constexpr std::string_view r2AccessKeyIdItem = "nembit.r2.accessKeyId";
    static constexpr std::string_view r2SecretAccessKeyItem = "nembit.r2.secretAccessKey";
    static constexpr std::string_view apiTokenItem = "nembit.api.token";
    // Webhook addresses carry their own credential: anyone holding one can post.
    static constexpr std::string_view teamsWebhookUrlItem = "nembit.teams.webhookUrl";
    static constexpr std::string_view customWebhookUrlItem = "nembit.webhook.customUrl";

    AppSettings(UserDefaults& defaults, KeychainStore& keychain, SupportedModels supportedModels, Clock& clock);
    ~AppSettings();
    AppSettings(const AppSettings&) = delete;
    AppSettings& operator=(const AppSettings&) = delete;

    static AppSettings& shared();
    // Where shared() asks for the supported models; set by the on-device
    // recogniser before the settings are first read. Without it none are supported.
    static void installSupportedModels(SupportedModels supportedModels);

    // Told after each assignment, with the property's name.
    Signal<std::string_view> changed;
    // Told when a secret could not be stored, with the keyring's sentence; the
    // value then lives in memory for this session only. Secrets are written on
    // the keyring's own queue: this comes once its answer is back.
    Signal<std::string> secretNotSaved;
    // The sentence of the last secret that could not be stored, until a later
    // secret is stored.
    const std::optional<std::string>& lastSecretFailure() const { return lastSecretFailure_; }
    // Stores again by itself the secrets the keyring did not take, for the list of
    // what is not saved; it names the settings, never their values. Its tries run
    // off the main thread, and once the user turned down the keyring's unlock it
    // waits for them: their next change of a secret, or Try again.
    SaveRetry& secretRetry() { return secretRetry_; }
    // Told when a change that a later start acts on (what is deleted, whether audio
    // leaves this computer) did not reach the disk in time, with the sentence to show;
    // the change holds for this session.
    Signal<std::string> notSaved;
    struct UnsavedChange {
        std::string setting; // the property's name
        std::string sentence;
    };
    // The last of them, until such a change is next saved.
    const std::optional<UnsavedChange>& lastUnsavedChange() const { return lastUnsavedChange_; }

    const std::string& summaryLanguage() const { return summaryLanguage_; }
    const std::string& spokenLanguage() const { return spokenLanguage_; }
    const std::string& defaultTheme() const { return defaultTheme_; }
    const std::string& transcriptionEngine() const { return transcriptionEngine_; }
    bool autoSummarize() const { return autoSummarize_; }
    bool sendSummariesToTeams() const { return sendSummariesToTeams_; }
    bool calendarMatching() const { return calendarMatching_; }
    bool speakerDiarisation() const { return speakerDiarisation_; }
    const std::string& audioRetention() const { return audioRetention_; }
    bool consentReminder() const { return consentReminder_; }
    const std::string& teamsWebhookUrl() const { return teamsWebhookUrl_; }
    const std::string& customWebhookUrl() const { return customWebhookUrl_; }
    const std::string& pocketDeviceNickname() const { return pocketDeviceNickname_; }
    const std::string& pocketPairingKey() const { return pocketPairingKey_; }
    bool pocketAutoDeleteAfterTransfer() const { return pocketAutoDeleteAfterTransfer_; }
    bool archiveRecordings() const { return archiveRecordings_; }
    bool archiveToOwnBucket() const { return archiveToOwnBucket_; }
    bool isDeviceMarkedLost() const { return isDeviceMarkedLost_; }
    const std::string& lostContactInfo() const { return lostContactInfo_; }
    const std::string& r2BucketName() const { return r2BucketName_; }
    const std::string& r2AccountId() const { return r2AccountId_; }
    const std::string& r2AccessKeyId() const { return r2AccessKeyId_; }
    const std::string& r2SecretAccessKey() const { return r2SecretAccessKey_; }
    const std::string& apiToken() const { return apiToken_; }
    const std::vector<std::string>& customWords() const { return *customWords_; }
    // The same list, unchanged for as long as it is held: a later change makes a new one.
    const std::shared_ptr<const std::vector<std::string>>& sharedCustomWords() const { return customWords_; }
    const std::string& transcriptionQuality() const { return transcriptionQuality_; }
    int simultaneousTranscriptions() const { return simultaneousTranscriptions_; }

    void setSummaryLanguage(std::string value);
    void setSpokenLanguage(std::string value);
    void setDefaultTheme(std::string value);
    void setTranscriptionEngine(std::string value);
    void setAutoSummarize(bool value);
    void setSendSummariesToTeams(bool value);
    void setCalendarMatching(bool value);
    void setSpeakerDiarisation(bool value);
    void setAudioRetention(std::string value);
    void setConsentReminder(bool value);
    void setTeamsWebhookUrl(std::string value);
    void setCustomWebhookUrl(std::string value);
    void setPocketDeviceNickname(std::string value);
    void setPocketPairingKey(std::string value);
    void setPocketAutoDeleteAfterTransfer(bool value);
    void setArchiveRecordings(bool value);
    void setArchiveToOwnBucket(bool value);
    void setIsDeviceMarkedLost(bool value);
    void setLostContactInfo(std::string value);
    void setR2BucketName(std::string value);
    void setR2AccountId(std::string value);
    void setR2AccessKeyId(std::string value);
    void setR2SecretAccessKey(std::string value);
    void setApiToken(std::string value);
    void setCustomWords(std::vector<std::string> value);
    void setTranscriptionQuality(std::string value);
    // Held and saved clamped to 1...3, so the queue and the next launch agree.
    void setSimultaneousTranscriptions(std::int64_t value);

    // Derived on every read, never stored.
    TranscriptionEngineMode transcriptionEngineMode() const;
    const SpokenLanguage& spokenLanguageEntry() const;
    std::string summaryLocaleCode() const;
    std::string speechLocaleCode() const;
    TranscriptionQuality effectiveTranscriptionQuality() const;
    std::string onDeviceModelName() const;
    // Whether this computer can run the on-device model.
    bool modelSupported(std::string_view model) const;

    // The name shown for a card (none: no card in hand).
    std::string pocketCardDisplayName(const std::optional<std::string>& cardName) const;
    // Copies the current card's remembered key and nickname into the settings.
    void adoptCurrentPocketCard();
    // The remembered cards that the current card's key and nickname are
    // mirrored into; without them only the settings themselves are saved.
    void useRememberedCards(RememberedPocketCards* cards);
    static bool isValidPocketPairingKey(std::string_view key);

private:
    // Stores one secret and publishes a failure; `value` is the setting's own member.
    void saveSecret(const std::string& value, std::string_view item);
    // The write of the secret to queue; `told`: a failure is said as the setter's.
    KeychainStore::Change secretWrite(std::string_view item, const std::string& value, bool told);
    // Tries again the secrets not stored yet, but those whose write is still queued.
    void saveSecretsAgain();
    void finishSecret(const std::string& item, std::uint64_t ticket, SecretBackend::Written written, bool told);
    const std::string* secretMember(std::string_view item) const;
    // Tells the retry which secrets are still to be stored.
    void publishUnsavedSecrets();
    // Makes the change of `setting` just set durable, and publishes it when the disk did not take it; `what`
    // names it for the user.
    void persist(std::string_view setting, std::string_view what);
    void savePocketPairingKey();
    void savePocketDeviceNickname();
    template <typename T, typename Save>
    void assign(T& member, T value, std::string_view name, Save save);

    UserDefaults& defaults_;
    RememberedPocketCards* rememberedCards_ = nullptr;
    KeychainStore& keychain_;
    SupportedModels supportedModels_;
    Clock& clock_;

    std::string summaryLanguage_;
    std::string spokenLanguage_;
    std::string defaultTheme_;
    std::string transcriptionEngine_;
    bool autoSummarize_ = true;
    bool sendSummariesToTeams_ = true;
    bool calendarMatching_ = true;
    bool speakerDiarisation_ = true;
    std::string audioRetention_;
    bool consentReminder_ = true;
    std::string teamsWebhookUrl_;
    std::string customWebhookUrl_;
    std::string pocketDeviceNickname_;
    std::string pocketPairingKey_;
    bool pocketAutoDeleteAfterTransfer_ = false;
    bool archiveRecordings_ = false;
    bool archiveToOwnBucket_ = false;
    bool isDeviceMarkedLost_ = false;
    std::string lostContactInfo_;
    std::string r2BucketName_;
    std::string r2AccountId_;
    std::string r2AccessKeyId_;
    std::string r2SecretAccessKey_;
    std::string apiToken_;
    std::shared_ptr<const std::vector<std::string>> customWords_ = std::make_shared<const std::vector<std::string>>();
    std::string transcriptionQuality_;
    int simultaneousTranscriptions_ = 2;
    std::optional<std::string> lastSecretFailure_;
    // The secrets the keyring has not taken yet, by item, each the member that holds it,
    // and the keyring's last word on them.
    std::map<std::string, const std::string*, std::less<>> unsavedSecrets_;
    std::string keyringRefusal_;
    // The user turned the keyring's unlock down: nothing asks again until they do.
    bool keyringDeclined_ = false;
    // The secrets whose write is queued, by item, with the number of the last of them.
    std::map<std::string, std::uint64_t, std::less<>> writing_;
    std::uint64_t keyringTickets_ = 0;
    std::stop_source keyringStop_;
    // Where the answers of the keyring find this object, which may have gone by then.
    std::shared_ptr<AppSettings*> self_ = std::make_shared<AppSettings*>(this);
    SaveRetry secretRetry_;
    std::optional<UnsavedChange> lastUnsavedChange_;
};

} // namespace nembit
