#pragma once

#include "base/Uuid.h"
#include "library/ClientFolder.h"

#include <optional>
#include <string>
#include <vector>

namespace nembit {

// A template or client named aloud in the opening of a recording.
struct SpokenIntentDetector {
    struct Match {
        std::optional<std::string> templateName;
        std::optional<Uuid> clientFolderId;
    };
    struct SpokenTemplate {
        const char* templateName;
        std::vector<const char*> cues;
    };

    static constexpr std::size_t openingCharacters = 600;

    static const std::vector<SpokenTemplate>& spokenTemplates();
    static Match detect(const std::string& transcript, const std::vector<ClientFolder>& folders);
};

} // namespace nembit
