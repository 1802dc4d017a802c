#pragma once

#include "ai/AIDestination.h"

#include <string_view>
#include <vector>

namespace nembit {

class AIConnectionsManager;
class AIConsent;

// The outside companies that may receive the user's content right now: those
// allowed and that the app would actually use. Main thread.
struct AIDestinationsInUse {
    struct Inputs {
        // The stored transcription engine setting (a raw value).
        std::string_view transcriptionEngine;
        bool hasElevenLabsKey = false;
        bool signedIn = false;
    };
    static std::vector<AIDestination> current(const AIConsent& consent, const AIConnectionsManager& connections,
                                              const Inputs& inputs);
};

} // namespace nembit
