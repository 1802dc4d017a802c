#pragma once

#include <cstddef>

namespace nembit {

class PocketHardwareAudioProvider;

// What a forget that resets the card would cost: the reset erases the card,
// so it waits while recordings are coming off it, and its question counts the
// recordings that would be lost.
struct PocketForgetCheck {
    // A sync run or a one-recording copy is under way.
    static bool copyRunning(const PocketHardwareAudioProvider* provider);
    // Recordings listed on the card that are not yet in the library.
    static std::size_t notYetCopied(const PocketHardwareAudioProvider* provider);
};

} // namespace nembit
