/*
 * Converts the usage report to and from JSON. The same form serves the service's reply and the
 * copy AccountManager keeps between launches, so each to_json must write the keys its from_json
 * reads. Storage, credits, e-mails and shares are read strictly, and a failure there rejects the
 * whole report; notes, backup and transcription go through lenient, so a bad one is dropped alone.
 */
#include "account/AccountUsage.h"

namespace nembit {

namespace {

// The value under `key` decoded, or none when it is missing or does not read.
template <typename T>
std::optional<T> lenient(const json::Json& j, std::string_view key) {
    // Only a decode error is turned into none; any other exception passes through to the caller.
    try {
        return json::getOptional<T>(j, key);
    } catch (const json::DecodeError&) {
        return std::nullopt;
    }
}

} // namespace

void to_json(json::Json& j, const AccountUsage::StorageInfo& v) {
    json::put(j, "usedBytes", v.usedBytes);
    json::put(j, "quotaBytes", v.quotaBytes);
    json::put(j, "remainingBytes", v.remainingBytes);
    json::put(j, "percentUsed", v.percentUsed);
    json::put(j, "objectCount", v.objectCount);
}

// remainingBytes and percentUsed are taken as sent, not worked out from used and quota, and
// nothing here checks that the figures agree.
void from_json(const json::Json& j, AccountUsage::StorageInfo& v) {
    v.usedBytes = json::get<std::int64_t>(j, "usedBytes");
    v.quotaBytes = json::get<std::int64_t>(j, "quotaBytes");
    v.remainingBytes = json::get<std::int64_t>(j, "remainingBytes");
    v.percentUsed = json::get<double>(j, "percentUsed");
    v.objectCount = json::get<int>(j, "objectCount");
}

void to_json(json::Json& j, const AccountUsage::CreditsInfo& v) {
    json::put(j, "used", v.used);
    json::put(j, "limit", v.limit);
    json::put(j, "remaining", v.remaining);
}

// The three counts are read independently: a limit of 10 with 4 used gives 6 remaining only if the
// JSON says so.
void from_json(const json::Json& j, AccountUsage::CreditsInfo& v) {
    v.used = json::get<int>(j, "used");
    v.limit = json::get<int>(j, "limit");
    v.remaining = json::get<int>(j, "remaining");
}

void to_json(json::Json& j, const AccountUsage::EmailsInfo& v) {
    json::put(j, "sent", v.sent);
    json::put(j, "limit", v.limit);
    json::put(j, "remaining", v.remaining);
}

void from_json(const json::Json& j, AccountUsage::EmailsInfo& v) {
    v.sent = json::get<int>(j, "sent");
    v.limit = json::get<int>(j, "limit");
    v.remaining = json::get<int>(j, "remaining");
}

void to_json(json::Json& j, const AccountUsage::SharesInfo& v) {
    json::put(j, "active", v.active);
    json::put(j, "limit", v.limit);
    json::put(j, "remaining", v.remaining);
}

void from_json(const json::Json& j, AccountUsage::SharesInfo& v) {
    v.active = json::get<int>(j, "active");
    v.limit = json::get<int>(j, "limit");
    v.remaining = json::get<int>(j, "remaining");
}

void to_json(json::Json& j, const AccountUsage::NotesInfo& v) {
    json::put(j, "source", v.source);
    json::put(j, "available", v.available);
    json::putOptional(j, "unavailableReason", v.unavailableReason);
    json::putOptional(j, "providers", v.providers);
}

// Only source is required. Without it the block fails and the report ends up with no notes. An
// unreadable available becomes 0, which makes offersManagedAI answer false.
void from_json(const json::Json& j, AccountUsage::NotesInfo& v) {
    v.source = json::get<std::string>(j, "source");
    v.available = lenient<int>(j, "available").value_or(0);
    v.unavailableReason = lenient<std::string>(j, "unavailableReason");
    v.providers = lenient<std::vector<std::string>>(j, "providers");
}

void to_json(json::Json& j, const AccountUsage::TranscriptionInfo& v) {
    json::put(j, "source", v.source);
    json::put(j, "availableSeconds", v.availableSeconds);
    json::putOptional(j, "unavailableReason", v.unavailableReason);
    json::putOptional(j, "hoursAbout", v.hoursAbout);
    json::putOptional(j, "maxSeconds", v.maxSeconds);
    json::putOptional(j, "maxBytes", v.maxBytes);
}

// Follows the pattern of notes: source decides whether the block exists, and 0 stands in for
// seconds that are missing or do not read.
void from_json(const json::Json& j, AccountUsage::TranscriptionInfo& v) {
    v.source = json::get<std::string>(j, "source");
    v.availableSeconds = lenient<double>(j, "availableSeconds").value_or(0);
    v.unavailableReason = lenient<std::string>(j, "unavailableReason");
    // These three stay empty when they do not read, which keeps an unstated value apart from a
    // real 0.
    v.hoursAbout = lenient<double>(j, "hoursAbout");
    v.maxSeconds = lenient<double>(j, "maxSeconds");
    v.maxBytes = lenient<std::int64_t>(j, "maxBytes");
}

void to_json(json::Json& j, const AccountUsage::BackupInfo& v) {
    json::putOptional(j, "retentionDays", v.retentionDays);
    json::putOptional(j, "windowStartedAt", v.windowStartedAt);
    json::putOptional(j, "removalStartsAt", v.removalStartsAt);
}

// The fields are not lenient one by one. A missing one is fine, but one that does not decode
// throws, and the lenient call in the reader of AccountUsage then drops the whole backup block.
void from_json(const json::Json& j, AccountUsage::BackupInfo& v) {
    v.retentionDays = json::getOptional<int>(j, "retentionDays");
    v.windowStartedAt = json::getOptional<std::string>(j, "windowStartedAt");
    v.removalStartsAt = json::getOptional<std::string>(j, "removalStartsAt");
}

void to_json(json::Json& j, const AccountUsage& v) {
    json::put(j, "periodYm", v.periodYm);
    json::put(j, "storage", v.storage);
    json::put(j, "aiCredits", v.aiCredits);
    json::put(j, "emails", v.emails);
    json::put(j, "shares", v.shares);
    json::putOptional(j, "notes", v.notes);
    json::putOptional(j, "backup", v.backup);
    json::putOptional(j, "transcription", v.transcription);
}

// A throw part-way leaves v partly filled, so the result counts only if the call returns.
void from_json(const json::Json& j, AccountUsage& v) {
    v.periodYm = json::get<std::string>(j, "periodYm");
    v.storage = json::get<AccountUsage::StorageInfo>(j, "storage");
    v.aiCredits = json::get<AccountUsage::CreditsInfo>(j, "aiCredits");
    v.emails = json::get<AccountUsage::EmailsInfo>(j, "emails");
    v.shares = json::get<AccountUsage::SharesInfo>(j, "shares");
    // From here on a bad block costs only itself: a transcription without a source leaves notes
    // and backup intact.
    v.notes = lenient<AccountUsage::NotesInfo>(j, "notes");
    v.backup = lenient<AccountUsage::BackupInfo>(j, "backup");
    v.transcription = lenient<AccountUsage::TranscriptionInfo>(j, "transcription");
}

} // namespace nembit
