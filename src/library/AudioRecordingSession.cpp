/*
 * Converts a recording to and from JSON through its field table, and recovers the spoken words
 * after a translation has replaced them. spokenTranscriptText() builds on spokenSegments();
 * without a kept original, both return the record's own fields.
 */
#include "library/AudioRecordingSession.h"

#include "base/FieldTableJson.h"
#include "base/FileUrl.h"
#include "base/Json.h"

namespace nembit {

std::string AudioRecordingSession::FileURLForm::toText(const std::filesystem::path& path) {
    // Written as it stands, the loader would set the whole record aside.
    if (auto url = fileURLString(path)) return *url;
    throw json::EncodeError("the audio file's place \"" + path.string() + "\" is not an absolute path");
}

std::optional<std::filesystem::path> AudioRecordingSession::FileURLForm::fromText(std::string_view text) {
    return pathFromFileURL(text);
}

std::optional<std::vector<SpeakerSegment>> AudioRecordingSession::spokenSegments() const {
    if (!originalTranscript || !speakerSegments) return speakerSegments;
    std::vector<SpeakerSegment> spoken = *speakerSegments;
    const auto& kept = originalTranscript->segmentTexts;
    for (auto& segment : spoken) {
        // The kept texts are keyed by the turn's id as text. A turn without an entry keeps its
        // current text.
        const auto it = kept.find(segment.id.toString());
        if (it != kept.end()) segment.text = it->second;
    }
    return spoken;
}

std::optional<std::string> AudioRecordingSession::spokenTranscriptText() const {
    if (!originalTranscript) return transcriptText;
    // Turns take precedence over the kept full text: "Hi" and "there" give "Hi there".
    if (speakerSegments && !speakerSegments->empty()) {
        std::string joined;
        // Has a value here, because speakerSegments was checked just above.
        const auto spoken = *spokenSegments();
        for (std::size_t i = 0; i < spoken.size(); ++i) {
            if (i > 0) joined += ' ';
            joined += spoken[i].text;
        }
        return joined;
    }
    return originalTranscript->text;
}

void to_json(json::Json& j, const AudioRecordingSession& value) { fields::encodeFields(j, value); }
void from_json(const json::Json& j, AudioRecordingSession& value) { fields::decodeFields(j, value); }

} // namespace nembit
