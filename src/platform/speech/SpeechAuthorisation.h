#pragma once

#include <functional>

namespace nembit {

// Permission to use the speech recogniser.
namespace SpeechAuthorisation {

inline constexpr int kNotDetermined = 0;
inline constexpr int kDenied = 1;
inline constexpr int kRestricted = 2;
inline constexpr int kAuthorised = 3;

// Calls `done` on the main executor with the status. Recognition here runs on
// this computer only, so no desktop asks for it and the answer is authorised.
void ensure(std::function<void(int status)> done);
// The same answer at once, for work already off the main thread.
int currentStatus();

} // namespace SpeechAuthorisation

} // namespace nembit
