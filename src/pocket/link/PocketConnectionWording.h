#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nembit {

// The sentences that explain why a card was or was not connected. The device
// word names this computer ("computer", from PlatformWording).
namespace PocketConnectionWording {

std::string offerTitle(const std::vector<std::string>& names);
std::string offerMessage(const std::vector<std::string>& names, std::string_view deviceWord);
std::string keyRefused(const std::optional<std::string>& name, std::string_view deviceWord);
std::string endedWithoutAnswer(const std::optional<std::string>& name, std::string_view deviceWord);
std::string cardInRange(const std::vector<std::string>& names, std::string_view deviceWord);
// `pairedNickname` is the paired card's remembered nickname (cardNickname), when it has one.
std::string notPaired(const std::optional<std::string>& pairedName, const std::optional<std::string>& pairedNickname,
                      const std::vector<std::string>& others, std::string_view deviceWord);

} // namespace PocketConnectionWording

} // namespace nembit
