#pragma once

#include "base/Error.h"

namespace nembit {

enum class LLMErrorKind { apiFailed, invalidResponse };

// The summary engine's error; what() is the user's sentence.
class LLMError : public CaseError<LLMErrorKind> {
public:
    explicit LLMError(LLMErrorKind kind);
    static LLMError apiFailed() { return LLMError(LLMErrorKind::apiFailed); }
    static LLMError invalidResponse() { return LLMError(LLMErrorKind::invalidResponse); }
};

} // namespace nembit
