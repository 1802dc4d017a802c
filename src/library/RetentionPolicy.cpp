/*
 * Picks the recordings whose local audio has outlived the retention period and returns copies of
 * them; it deletes nothing itself. The period becomes a cutoff date, and a session must pass the
 * date, transcript and queue checks before its file is looked for.
 */
#include "library/RetentionPolicy.h"

#include "base/CanonicalText.h"

namespace nembit {

namespace {

bool fileExists(const std::filesystem::path& path) {
    // With an error_code, exists answers false on a file system error instead of throwing, so that
    // session is left out.
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

} // namespace

Date RetentionPolicy::referenceDate(const AudioRecordingSession& session) {
    if (session.importedAt && *session.importedAt > session.createdAt) return *session.importedAt;
    return session.createdAt;
}

std::vector<AudioRecordingSession> RetentionPolicy::dueForRemoval(const std::vector<AudioRecordingSession>& sessions,
                                                                  RetentionPeriod period, Date now,
                                                                  const std::set<Uuid>& queued,
                                                                  const AudioPresent& audioPresent) {
    const auto age = removalAge(period);
    if (!age) return {};
    const Date cutoff = now.adding(-*age);
    std::vector<AudioRecordingSession> due;
    for (const auto& session : sessions) {
        // A session dated exactly at the cutoff stays.
        if (!(referenceDate(session) < cutoff)) continue;
        // Audio without a transcript is never removed.
        if (!session.transcriptText || trimmingWhitespace(*session.transcriptText).empty()) continue;
        if (queued.count(session.id)) continue;
        const bool present = audioPresent ? audioPresent(session.localAudioURL) : fileExists(session.localAudioURL);
        if (present) due.push_back(session);
    }
    return due;
}

} // namespace nembit
