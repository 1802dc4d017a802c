/*
 * Answers permission queries with a fixed authorised status, either posted to the main executor or
 * returned directly.
 */
#include "platform/speech/SpeechAuthorisation.h"

#include "base/Executor.h"

namespace nembit {

void SpeechAuthorisation::ensure(std::function<void(int status)> done) {
    Executor::main().post([done = std::move(done)] { done(currentStatus()); });
}

int SpeechAuthorisation::currentStatus() { return kAuthorised; }

} // namespace nembit
