/*
 * Plain data for one usage report, filled by from_json from the service's reply or the cached copy
 * and written back by to_json. Blocks that may be absent are optional, so an absent block stays
 * distinct from one full of zeros. Equality goes member by member, down through the nested blocks.
 */
#pragma once

#include "base/Json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nembit {

// The service's usage report: the "usage" object. The counted parts are
// required; notes, backup and transcription are left out when they do not read.
struct AccountUsage {
    struct StorageInfo {
        // Byte counts need 64 bits: 5 GiB is 5,368,709,120, above the 2,147,483,647 that a 32-bit
        // int can hold.
        std::int64_t usedBytes = 0;
        std::int64_t quotaBytes = 0;
        std::int64_t remainingBytes = 0;
        // Compared exactly by ==, so even a tiny rounding difference makes two reports unequal.
        double percentUsed = 0;
        int objectCount = 0;
        friend bool operator==(const StorageInfo&, const StorageInfo&) = default;
    };
    struct CreditsInfo {
        int used = 0;
        int limit = 0;
        int remaining = 0;
        friend bool operator==(const CreditsInfo&, const CreditsInfo&) = default;
    };
    struct EmailsInfo {
        int sent = 0;
        int limit = 0;
        int remaining = 0;
        friend bool operator==(const EmailsInfo&, const EmailsInfo&) = default;
    };
    struct SharesInfo {
        int active = 0;
        int limit = 0;
        int remaining = 0;
        friend bool operator==(const SharesInfo&, const SharesInfo&) = default;
    };
    struct NotesInfo {
        // "none" when the account offers no managed notes.
        std::string source;
        // Also 0 when the JSON has no readable value; offersManagedAI needs more than 0.
        int available = 0;
        // Any value here, even empty text, makes offersManagedAI answer false.
        std::optional<std::string> unavailableReason;
        std::optional<std::vector<std::string>> providers;
        friend bool operator==(const NotesInfo&, const NotesInfo&) = default;
    };
    struct TranscriptionInfo {
        std::string source;
        // A missing or unreadable value also ends as 0, so 0 does not prove that the service sent
        // it.
        double availableSeconds = 0;
        std::optional<std::string> unavailableReason;
        // Empty means that no readable figure was given, not that the figure is zero.
        std::optional<double> hoursAbout;
        std::optional<double> maxSeconds;
        std::optional<std::int64_t> maxBytes;
        friend bool operator==(const TranscriptionInfo&, const TranscriptionInfo&) = default;
    };
    struct BackupInfo {
        std::optional<int> retentionDays;
        // Kept as the text received; it is not parsed or checked as a date.
        std::optional<std::string> windowStartedAt;
        std::optional<std::string> removalStartsAt;
        friend bool operator==(const BackupInfo&, const BackupInfo&) = default;
    };

    std::string periodYm;
    StorageInfo storage;
    CreditsInfo aiCredits;
    EmailsInfo emails;
    SharesInfo shares;
    std::optional<NotesInfo> notes;
    std::optional<BackupInfo> backup;
    std::optional<TranscriptionInfo> transcription;

    // The default works only while each member type has its own ==. A new block without one would
    // leave this operator deleted.
    friend bool operator==(const AccountUsage&, const AccountUsage&) = default;
};

void to_json(json::Json& j, const AccountUsage::StorageInfo& v);
void from_json(const json::Json& j, AccountUsage::StorageInfo& v);
void to_json(json::Json& j, const AccountUsage::CreditsInfo& v);
void from_json(const json::Json& j, AccountUsage::CreditsInfo& v);
void to_json(json::Json& j, const AccountUsage::EmailsInfo& v);
void from_json(const json::Json& j, AccountUsage::EmailsInfo& v);
void to_json(json::Json& j, const AccountUsage::SharesInfo& v);
void from_json(const json::Json& j, AccountUsage::SharesInfo& v);
void to_json(json::Json& j, const AccountUsage::NotesInfo& v);
void from_json(const json::Json& j, AccountUsage::NotesInfo& v);
void to_json(json::Json& j, const AccountUsage::TranscriptionInfo& v);
void from_json(const json::Json& j, AccountUsage::TranscriptionInfo& v);
void to_json(json::Json& j, const AccountUsage::BackupInfo& v);
void from_json(const json::Json& j, AccountUsage::BackupInfo& v);
void to_json(json::Json& j, const AccountUsage& v);
void from_json(const json::Json& j, AccountUsage& v);

} // namespace nembit
