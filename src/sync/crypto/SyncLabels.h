#pragma once

#include <cstddef>
#include <string_view>

namespace nembit::SyncLabels {

// Every derivation label and authenticated-data prefix of sync, sealed audio,
// pairing, recovery and sharing. They are part of the stored formats: once
// anything has been sealed with them they can never change, and each has the
// width the formats fix (checked below).
inline constexpr std::string_view item = "nembit.sync.v1:";
inline constexpr std::string_view itemAAD = "nembit-v1/";
inline constexpr std::string_view audio = "nembit.sync.v1.audio:";
inline constexpr std::string_view audioAAD = "nembit-v1/audio/";
inline constexpr std::string_view commitment = "nembit.sync.v1.commitment";
inline constexpr std::string_view safetyCode = "nembit.sync.v1.safety-code";
inline constexpr std::string_view pairing = "nembit.sync.v1.pairing:";
inline constexpr std::string_view pairingAAD = "nembit-v1/pairing/";
inline constexpr std::string_view recovery = "nembit.sync.v1.recovery";
inline constexpr std::string_view share = "nembit.share.v1";
inline constexpr std::string_view shareAAD = "nembit-v1/share";
inline constexpr std::string_view stateFingerprint = "nembit.sync.state";

namespace detail {
constexpr bool isAsciiOfWidth(std::string_view label, std::size_t width) {
    if (label.size() != width) return false;
    for (const char c : label)
        if (c < 0x20 || c > 0x7e) return false;
    return true;
}
} // namespace detail

static_assert(detail::isAsciiOfWidth(item, 15));
static_assert(detail::isAsciiOfWidth(itemAAD, 10));
static_assert(detail::isAsciiOfWidth(audio, 21));
static_assert(detail::isAsciiOfWidth(audioAAD, 16));
static_assert(detail::isAsciiOfWidth(commitment, 25));
static_assert(detail::isAsciiOfWidth(safetyCode, 26));
static_assert(detail::isAsciiOfWidth(pairing, 23));
static_assert(detail::isAsciiOfWidth(pairingAAD, 18));
static_assert(detail::isAsciiOfWidth(recovery, 23));
static_assert(detail::isAsciiOfWidth(share, 15));
static_assert(detail::isAsciiOfWidth(shareAAD, 15));
static_assert(detail::isAsciiOfWidth(stateFingerprint, 17));

} // namespace nembit::SyncLabels
