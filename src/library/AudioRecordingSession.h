/*
 * Holds what the library stores about one recording, together with the table that says how.
 * fields() pairs JSON keys with members, and the JSON conversions and operator== both work from
 * it, so a member left out, as detailsPending is, is neither stored nor compared. SourceForm and
 * FileURLForm supply the text forms for the two members that need a conversion of their own. While
 * detailsPending is true, an empty detail field may only mean that it has not been read yet.
 */
#pragma once

#include "base/Date.h"
#include "base/FieldTable.h"
#include "base/Uuid.h"
#include "library/AudioCaptureType.h"
#include "library/ActionItem.h"
#include "library/ChatMessage.h"
#include "library/HighlightMoment.h"
#include "library/OriginalTranscript.h"
#include "library/SpeakerSegment.h"
#include "library/WordTimestamp.h"
#include "library/TemplateSection.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace nembit {

// The recording record: one per recording in the library. Its JSON object is
// the form the library index stores. `id`, `source`, `sourceDeviceName`,
// `sampleRate` and `channelCount` are set when the record is made and never
// changed afterwards.
struct AudioRecordingSession {
    Uuid id;
    std::string title;
    Date createdAt;
    // In seconds. An import takes it from the frames that decode, not from the file's header.
    double duration = 0;
    AudioCaptureType source = AudioCaptureType::liveStream;
    std::string sourceDeviceName;
    // An absolute path; stored as a "file" URL.
    std::filesystem::path localAudioURL;
    // Nominal, like the channel count: an import stores 16000 and 1 whatever the file holds.
    double sampleRate = 16000;
    std::int64_t channelCount = 1;
    // An import stores 0 when the size cannot be read, so 0 does not prove an empty file.
    std::int64_t fileSizeBytes = 0;
    // An import puts the default theme here, the same text it passes on as the template name for
    // the notes.
    std::string category;
    std::optional<Uuid> clientFolderId;
    std::optional<std::string> calendarEventTitle;
    std::optional<std::vector<std::string>> calendarAttendees;
    bool isStarred = false;
    // May hold a translation; spokenTranscriptText() gives the words as spoken.
    std::optional<std::string> transcriptText;
    std::optional<std::vector<WordTimestamp>> wordTimestamps;
    // A turn's id is also the key to its spoken text in originalTranscript, so giving turns new
    // ids would cut them off from it.
    std::optional<std::vector<SpeakerSegment>> speakerSegments;
    // Not proof that notes were written: an import that skips them stores a placeholder text here.
    std::optional<std::string> summary;
    std::optional<std::vector<std::string>> keyDecisions;
    std::optional<std::vector<std::string>> keyPoints;
    std::optional<std::vector<ActionItem>> actionItems;
    std::optional<std::vector<TemplateSection>> templateSections;
    std::optional<std::vector<float>> waveformSamples;
    std::optional<std::vector<HighlightMoment>> highlights;
    std::optional<std::string> userNotes;
    std::optional<std::vector<std::string>> attachmentFileNames;
    std::optional<std::vector<ChatMessage>> chatMessages;
    // Its presence makes spokenSegments() and spokenTranscriptText() use the kept words instead of
    // the fields above.
    std::optional<OriginalTranscript> originalTranscript;
    bool isSyncedToR2 = false;
    std::optional<std::string> r2RemotePath;
    bool isDispatchedToTeams = false;
    std::optional<Date> teamsDispatchedAt;
    std::optional<Date> updatedAt;
    std::optional<std::string> summaryWrittenBy;
    std::optional<Date> importedAt;
    // Not stored: the record was read for the library's list and the store
    // reads its detail fields (words, turns, transcripts) later. Copies carry
    // it, so the store tells a copy made meanwhile from one that cleared them.
    bool detailsPending = false;

    // The spoken words, whether or not a translation replaced them.
    std::optional<std::vector<SpeakerSegment>> spokenSegments() const;
    // Can differ from the full text kept in originalTranscript, because the turns, when there are
    // some, are joined instead.
    std::optional<std::string> spokenTranscriptText() const;

    // Stores the enum by name, so reordering its values does not change stored records. The match
    // is exact: "livestream" gives nothing.
    struct SourceForm {
        static constexpr const char* expected = "\"liveStream\" or \"hardwareDump\"";
        static std::string_view toText(AudioCaptureType type) { return toString(type); }
        static std::optional<AudioCaptureType> fromText(std::string_view text) {
            return audioCaptureTypeFromString(text);
        }
    };
    // The two directions fail differently: toText() throws json::EncodeError for a path that
    // cannot become a file URL, so a relative path is not written, while fromText() returns an
    // optional for text that may not be one.
    struct FileURLForm {
        static constexpr const char* expected = "a file URL";
        static std::string toText(const std::filesystem::path& path);
        static std::optional<std::filesystem::path> fromText(std::string_view text);
    };

    // The keys are the stored names, so changing one cuts records already stored off from that
    // value. A new member needs an entry here to be saved and to count in comparisons.
    static constexpr auto fields() {
        using fields::field;
        using R = AudioRecordingSession;
        return std::tuple{field("id", &R::id),
                          field("title", &R::title),
                          field("createdAt", &R::createdAt),
                          field("duration", &R::duration),
                          field<SourceForm>("source", &R::source),
                          field("sourceDeviceName", &R::sourceDeviceName),
                          field<FileURLForm>("localAudioURL", &R::localAudioURL),
                          field("sampleRate", &R::sampleRate),
                          field("channelCount", &R::channelCount),
                          field("fileSizeBytes", &R::fileSizeBytes),
                          field("category", &R::category),
                          field("clientFolderId", &R::clientFolderId),
                          field("calendarEventTitle", &R::calendarEventTitle),
                          field("calendarAttendees", &R::calendarAttendees),
                          field("isStarred", &R::isStarred),
                          field("transcriptText", &R::transcriptText),
                          field("wordTimestamps", &R::wordTimestamps),
                          field("speakerSegments", &R::speakerSegments),
                          field("summary", &R::summary),
                          field("keyDecisions", &R::keyDecisions),
                          field("keyPoints", &R::keyPoints),
                          field("actionItems", &R::actionItems),
                          field("templateSections", &R::templateSections),
                          field("waveformSamples", &R::waveformSamples),
                          field("highlights", &R::highlights),
                          field("userNotes", &R::userNotes),
                          field("attachmentFileNames", &R::attachmentFileNames),
                          field("chatMessages", &R::chatMessages),
                          field("originalTranscript", &R::originalTranscript),
                          field("isSyncedToR2", &R::isSyncedToR2),
                          field("r2RemotePath", &R::r2RemotePath),
                          field("isDispatchedToTeams", &R::isDispatchedToTeams),
                          field("teamsDispatchedAt", &R::teamsDispatchedAt),
                          field("updatedAt", &R::updatedAt),
                          field("summaryWrittenBy", &R::summaryWrittenBy),
                          field("importedAt", &R::importedAt)};
    }

    // Two copies that differ only in detailsPending compare equal, so equality does not show
    // whether the details have been read.
    friend bool operator==(const AudioRecordingSession& a, const AudioRecordingSession& b) {
        return fields::recordEqual(a, b);
    }
};

// Throws json::DecodeError / json::EncodeError naming the key.
void to_json(nlohmann::ordered_json& j, const AudioRecordingSession& value);
void from_json(const nlohmann::ordered_json& j, AudioRecordingSession& value);

} // namespace nembit
