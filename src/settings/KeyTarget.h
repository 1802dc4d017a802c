#pragma once

#include "ai/AIProvider.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace nembit {

// The owner of one key on the AI models page: an LLM provider, or ElevenLabs
// speech-to-text (no provider).
struct KeyTarget {
    std::optional<AIProvider> provider;

    static constexpr KeyTarget elevenLabs() { return {}; }
    static constexpr KeyTarget of(AIProvider p) { return {p}; }
    bool isElevenLabs() const { return !provider.has_value(); }

    // "claude", "gemini", "openai" or "elevenlabs".
    std::string id() const;
    std::string name() const;
    std::string company() const;
    std::string symbol() const;
    // The vendor's page where a key is made.
    std::string keyPageURL() const;

    friend bool operator==(const KeyTarget&, const KeyTarget&) = default;
    friend bool operator<(const KeyTarget& a, const KeyTarget& b) { return a.id() < b.id(); }
};

// The page's rows, in order.
inline constexpr std::array<KeyTarget, 4> kKeyTargets{KeyTarget::of(AIProvider::claude), KeyTarget::of(AIProvider::gemini),
                                                      KeyTarget::of(AIProvider::openai), KeyTarget::elevenLabs()};

} // namespace nembit
