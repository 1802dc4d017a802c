#pragma once

#include "ai/AIProvider.h"
#include "base/Error.h"

#include <string>

namespace nembit {

// signInExpired: the Nembit service refused the account's token, which is no
// fault of any provider key.
enum class AIProviderErrorKind { noKey, http, malformedResponse, transport, signInExpired };

// What every provider request throws; what() is the user's sentence.
class AIProviderError : public CaseError<AIProviderErrorKind> {
public:
    using Kind = AIProviderErrorKind;

    static AIProviderError noKey(AIProvider provider);
    static AIProviderError http(AIProvider provider, int status, std::string detail);
    static AIProviderError malformedResponse(AIProvider provider);
    static AIProviderError transport(AIProvider provider, std::string detail);
    static AIProviderError signInExpired(AIProvider provider);

    AIProvider provider() const { return provider_; }
    int status() const { return status_; }
    const std::string& detail() const { return detail_; }

    static std::string sentence(Kind kind, AIProvider provider, int status, const std::string& detail);

private:
    AIProviderError(Kind kind, AIProvider provider, int status, std::string detail);

    AIProvider provider_;
    int status_ = 0;
    std::string detail_;
};

} // namespace nembit
