/*
 * Pairs each kind of summary failure with the sentence shown to the user, handed to CaseError when
 * the error is built.
 */
#include "notes/LLMError.h"

namespace nembit {

namespace {
const char* sentenceOf(LLMErrorKind kind) {
    return kind == LLMErrorKind::apiFailed ? "The AI did not answer."
                                           : "The AI's answer was not in the shape nembit needs, so no notes were made.";
}
} // namespace

LLMError::LLMError(LLMErrorKind kind) : CaseError(kind, sentenceOf(kind)) {}

} // namespace nembit
