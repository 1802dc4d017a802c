#pragma once

#include <chrono>

namespace nembit {

// How long work still running when the app's event loop ends is waited for, counted from that end.
inline constexpr std::chrono::seconds kWorkAfterQuitBound{2};

// The end of the app's process once its event loop has ended: the pools and serial queues are given
// until `deadline` to finish what runs on them, then the settings' last write is made. When they
// finished, answers `status`, which the caller returns, so the objects that work used are destroyed
// as usual. When they did not, those objects are still in use: the process ends at once with `status`,
// running no destructor under the work still going.
int endOnceWorkEnds(int status, std::chrono::steady_clock::time_point deadline);

} // namespace nembit
