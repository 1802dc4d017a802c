#include "ai/AIConsentQuestion.h"

#include "app/PlatformWording.h"

namespace nembit {

std::string AIUpload::askTitle() const {
    const std::string company(aiDestination::company(destination));
    if (recordingTitle) return "Send \u201C" + *recordingTitle + "\u201D to " + company + "?";
    return "Send this recording to " + company + "?";
}

std::string AIConsentQuestion::id() const {
    return upload ? upload->id.toString() : std::string(aiDestination::rawValue(destination));
}

std::string AIConsentQuestion::title() const { return upload ? upload->askTitle() : aiDestination::askTitle(destination); }

std::string AIConsentQuestion::footnote() const {
    const std::string where(PlatformWording::aiPermissionsPath);
    if (upload)
        return "If you don't allow it, this recording is transcribed on this " + std::string(PlatformWording::deviceName) +
               " instead. To stop being asked, turn it off under " + where + ".";
    return aiDestination::ifDeclined(destination) + " You can change this at any time under " + where + ".";
}

AIConsentRequired::AIConsentRequired(AIDestination destination)
    : Error(sentence(destination)), destination_(destination) {}

std::string AIConsentRequired::sentence(AIDestination destination) {
    return "Nothing was sent to " + std::string(aiDestination::company(destination)) +
           ", because sending to it is not allowed. You can allow it under " +
           std::string(PlatformWording::aiPermissionsPath) + ".";
}

} // namespace nembit
