#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace nembit {

// The LLM companies the user reaches with a key of their own.
enum class AIProvider { claude, gemini, openai };

namespace aiProvider {
inline constexpr std::array allCases{AIProvider::claude, AIProvider::gemini, AIProvider::openai};

std::string_view rawValue(AIProvider provider);
// Exactly one of the raw values (case-sensitive), else none.
std::optional<AIProvider> fromRawValue(std::string_view raw);
std::string_view displayName(AIProvider provider);
std::string_view company(AIProvider provider);
std::string_view defaultModel(AIProvider provider);
std::string_view symbolName(AIProvider provider);
std::string keyHint(AIProvider provider);
std::string_view keyPageURL(AIProvider provider);
std::string keychainAccount(AIProvider provider);
std::string modelDefaultsKey(AIProvider provider);
// The defaults key where older versions kept the API key.
std::string_view legacyDefaultsKey(AIProvider provider);
bool webChatTakesQuestion(AIProvider provider);
// The vendor's web chat, with the question filled in where the page takes one.
// The question is one query value: nothing in it can add parameters.
std::optional<std::string> webChatURL(AIProvider provider, std::string_view question);
} // namespace aiProvider

} // namespace nembit
