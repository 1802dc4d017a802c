#pragma once

#include <string_view>

// Fixed values that the capture, transcription and card components start from,
// so every component spells them the same way.
namespace nembit::ids {

// Capture source identities.
inline constexpr std::string_view liveMicProviderId = "provider.live.microphone";
inline constexpr std::string_view systemAudioProviderId = "provider.macos.system_audio";
inline constexpr std::string_view pocketHardwareProviderId = "provider.pocket.hardware";
inline constexpr std::string_view liveMicInitialInputName = "Built-in microphone";

// The whole-system audio source.
inline constexpr std::string_view systemWideSourceId = "system.all";
inline constexpr std::string_view systemWideSourceName = "All system audio";

// User-defaults keys.
inline constexpr std::string_view localNetworkBlockedKey = "pocket.localNetworkBlocked";
inline constexpr std::string_view importedFileIdsKey = "pocket.importedFileIDs";
inline constexpr std::string_view lastSeenLocationKey = "pocket.lastSeenLocation";

// Serial queue labels.
inline constexpr std::string_view pocketBleQueueLabel = "com.nembit.pocket.ble";
inline constexpr std::string_view systemAudioQueueLabel = "com.nembit.macos.systemaudio";
inline constexpr std::string_view reachabilityQueueLabel = "com.nembit.reachability";

// Starting values.
inline constexpr std::string_view captureInitialStatus = "Ready to record";
inline constexpr double captureSampleRate = 16000.0;
inline constexpr int captureChannelCount = 1;
inline constexpr double pocketReplyTimeoutSeconds = 4.0;
inline constexpr double pocketDescribeTimeoutSeconds = 15.0;
inline constexpr std::string_view pocketInitialBluetoothState = "unknown";
inline constexpr int transcriptionGatePermits = 1;

} // namespace nembit::ids
