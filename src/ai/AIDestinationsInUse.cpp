#include "ai/AIDestinationsInUse.h"

#include "ai/AIConnectionsManager.h"
#include "ai/AIConsent.h"
#include "app/TranscriptionEngineMode.h"

namespace nembit {

std::vector<AIDestination> AIDestinationsInUse::current(const AIConsent& consent,
                                                         const AIConnectionsManager& connections,
                                                         const Inputs& inputs) {
    std::vector<AIDestination> list;
    std::optional<AIDestination> transcription;
    switch (transcriptionEngineMode::fromRawValue(inputs.transcriptionEngine)
                .value_or(TranscriptionEngineMode::onDeviceWhisper)) {
    case TranscriptionEngineMode::openAI:
        if (connections.hasKey(AIProvider::openai)) transcription = AIDestination::openAIAudio;
        break;
    case TranscriptionEngineMode::elevenLabs:
        if (inputs.hasElevenLabsKey) transcription = AIDestination::elevenLabsAudio;
        break;
    case TranscriptionEngineMode::planElevenLabs:
        if (inputs.signedIn) transcription = AIDestination::planElevenLabsAudio;
        break;
    case TranscriptionEngineMode::onDeviceWhisper:
        break;
    }
    if (transcription && consent.isAllowed(*transcription)) list.push_back(*transcription);
    for (auto provider : {AIProvider::claude, AIProvider::openai, AIProvider::gemini}) {
        const auto destination = aiDestination::fromProvider(provider);
        if (connections.hasKey(provider) && consent.isAllowed(destination)) list.push_back(destination);
    }
    if (inputs.signedIn && consent.isAllowed(AIDestination::managed)) list.push_back(AIDestination::managed);
    return list;
}

} // namespace nembit
