#pragma once

#include <functional>

namespace nembit {

// Permission to use the speech recogniser.
namespace SpeechAuthorisation {

inline constexpr int kAuthorised = 3;

// Calls `done` on the main executor with the status. Recognition here runs on
// this computer only, so no desktop asks for it and the answer is authorised.
void ensure(std::function<void(int status)> done);

} // namespace SpeechAuthorisation

} // namespace nembit
