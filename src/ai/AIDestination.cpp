#include "ai/AIDestination.h"

#include "app/PlatformWording.h"

namespace nembit {

namespace {

const std::string kDevice(PlatformWording::deviceName);

} // namespace

namespace aiDestination {

std::string_view rawValue(AIDestination destination) {
    switch (destination) {
    case AIDestination::claude: return "claude";
    case AIDestination::openai: return "openai";
    case AIDestination::gemini: return "gemini";
    case AIDestination::managed: return "managed";
    case AIDestination::openAIAudio: return "openAIAudio";
    case AIDestination::elevenLabsAudio: return "elevenLabsAudio";
    case AIDestination::planElevenLabsAudio: return "planElevenLabsAudio";
    }
    return "managed";
}

std::optional<AIDestination> fromRawValue(std::string_view raw) {
    for (auto destination : allCases)
        if (rawValue(destination) == raw) return destination;
    return std::nullopt;
}

std::string_view displayName(AIDestination destination) {
    switch (destination) {
    case AIDestination::claude: return "Anthropic (Claude)";
    case AIDestination::openai: return "OpenAI";
    case AIDestination::gemini: return "Google (Gemini)";
    case AIDestination::managed: return "nembit managed AI";
    case AIDestination::openAIAudio: return "OpenAI transcription";
    case AIDestination::elevenLabsAudio: return "ElevenLabs transcription";
    case AIDestination::planElevenLabsAudio: return "ElevenLabs transcription through nembit";
    }
    return {};
}

std::string_view company(AIDestination destination) {
    switch (destination) {
    case AIDestination::claude: return "Anthropic";
    case AIDestination::openai:
    case AIDestination::openAIAudio: return "OpenAI";
    case AIDestination::gemini: return "Google";
    case AIDestination::managed: return "nembit";
    case AIDestination::elevenLabsAudio:
    case AIDestination::planElevenLabsAudio: return "ElevenLabs";
    }
    return {};
}

bool receivesAudio(AIDestination destination) {
    return destination == AIDestination::openAIAudio || destination == AIDestination::elevenLabsAudio ||
           destination == AIDestination::planElevenLabsAudio;
}

bool isServiceTranscription(AIDestination destination) { return destination == AIDestination::planElevenLabsAudio; }

AIDestination fromProvider(std::optional<AIProvider> provider) {
    if (!provider) return AIDestination::managed;
    switch (*provider) {
    case AIProvider::claude: return AIDestination::claude;
    case AIProvider::openai: return AIDestination::openai;
    case AIProvider::gemini: return AIDestination::gemini;
    }
    return AIDestination::managed;
}

namespace {

bool isProviderDestination(AIDestination d) {
    return d == AIDestination::claude || d == AIDestination::openai || d == AIDestination::gemini;
}

} // namespace

std::string summary(AIDestination d) {
    const std::string company(aiDestination::company(d));
    if (d == AIDestination::planElevenLabsAudio)
        return "Recordings' audio to ElevenLabs, through nembit. Asks before each recording.";
    if (receivesAudio(d)) return "Recordings' audio to " + company + ".";
    return "Transcripts and notes to " + company + ".";
}

std::string askTitle(AIDestination d) {
    const std::string company(aiDestination::company(d));
    if (d == AIDestination::planElevenLabsAudio) return "Upload recordings to ElevenLabs through nembit?";
    if (receivesAudio(d)) return "Upload recordings to " + company + "?";
    return "Send transcripts to " + company + "?";
}

std::vector<std::string> whatIsSent(AIDestination d) {
    if (d == AIDestination::planElevenLabsAudio)
        return {"The full audio of each recording you transcribe this way",
                "How long it is, and the language spoken when you have chosen one",
                "Your custom words, to help with names and spelling"};
    if (receivesAudio(d))
        return {"The full audio of each recording you transcribe",
                "Your custom words, to help with names and spelling"};
    return {"The transcript, with speaker labels", "Calendar attendee names, when a recording matched a meeting",
            "Memory profiles you imported, and your custom words", "Your questions, when you ask about a meeting",
            "When you ask across all your recordings: each one's title, date, length, category, calendar event, "
            "summary, decisions and to-dos, from the newest back as far as the request has room, with the "
            "transcript passages that best answer"};
}

std::string whereItGoes(AIDestination d) {
    const std::string company(aiDestination::company(d));
    if (isProviderDestination(d))
        return "It goes straight from this " + kDevice + " to " + company + " on your own key, and " + company +
               "'s terms for that key apply. nembit does not see it.";
    if (d == AIDestination::managed)
        return "It goes to nembit's server, which sends it to Anthropic (Claude), or to Google if you choose Gemini "
               "under AI models, and returns the answer. Both are US companies. Anthropic's AI runs in the United "
               "States. Google can process it in any country where Google or its agents have facilities. Each keeps "
               "what it receives under its own terms. nembit does not keep it after the answer is returned.";
    if (d == AIDestination::planElevenLabsAudio)
        return "Each recording transcribed this way goes from this " + kDevice +
               " to nembit's server, which passes it to ElevenLabs to transcribe and does not store it. ElevenLabs "
               "is a US company, and it keeps what it receives and the transcript it returns, under its own terms."
               " nembit asks you before each recording is sent.";
    return "Each recording is uploaded from this " + kDevice + " to " + company + " on your own key, and " + company +
           "'s terms for that key apply. Without this, recordings are transcribed on this " + kDevice +
           " and the audio never leaves it.";
}

std::string ifDeclined(AIDestination d) {
    if (receivesAudio(d)) return "Recordings are transcribed on this " + kDevice + " instead.";
    if (d == AIDestination::managed) return "Nothing is sent to nembit. This " + kDevice + " writes a short extract instead.";
    return "Nothing is sent to " + std::string(company(d)) +
           ". nembit tries your other allowed AI companies, then writes a short extract on this " + kDevice + ".";
}

} // namespace aiDestination

namespace aiConsentState {

std::string_view rawValue(AIConsentState state) {
    switch (state) {
    case AIConsentState::unasked: return "unasked";
    case AIConsentState::allowed: return "allowed";
    case AIConsentState::declined: return "declined";
    }
    return "unasked";
}

std::optional<AIConsentState> fromRawValue(std::string_view raw) {
    if (raw == "unasked") return AIConsentState::unasked;
    if (raw == "allowed") return AIConsentState::allowed;
    if (raw == "declined") return AIConsentState::declined;
    return std::nullopt;
}

} // namespace aiConsentState

const std::string& MemoryWording::explanation() {
    static const std::string text =
        "Imported profiles are kept on this " + kDevice +
        ". When the notes are written by an AI company you have allowed, they are sent with the transcript, so the "
        "notes use the names, projects and terms you already use. Nothing is sent while no AI company is allowed.";
    return text;
}

} // namespace nembit
