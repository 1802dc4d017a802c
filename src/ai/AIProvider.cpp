#include "ai/AIProvider.h"

#include "base/UrlEncoding.h"

namespace nembit::aiProvider {

std::string_view rawValue(AIProvider provider) {
    switch (provider) {
    case AIProvider::claude: return "claude";
    case AIProvider::gemini: return "gemini";
    case AIProvider::openai: return "openai";
    }
    return "claude";
}

std::optional<AIProvider> fromRawValue(std::string_view raw) {
    for (auto provider : allCases)
        if (rawValue(provider) == raw) return provider;
    return std::nullopt;
}

std::string_view displayName(AIProvider provider) {
    switch (provider) {
    case AIProvider::claude: return "Claude";
    case AIProvider::gemini: return "Gemini";
    case AIProvider::openai: return "OpenAI";
    }
    return "Claude";
}

std::string_view company(AIProvider provider) {
    switch (provider) {
    case AIProvider::claude: return "Anthropic";
    case AIProvider::gemini: return "Google";
    case AIProvider::openai: return "OpenAI";
    }
    return "Anthropic";
}

std::string_view defaultModel(AIProvider provider) {
    switch (provider) {
    case AIProvider::claude: return "claude-sonnet-5-5";
    case AIProvider::gemini: return "gemini-3.8-flash";
    case AIProvider::openai: return "gpt-4o";
    }
    return "claude-sonnet-5-5";
}

std::string_view symbolName(AIProvider provider) {
    switch (provider) {
    case AIProvider::claude: return "brain.head.profile";
    case AIProvider::gemini: return "sparkle";
    case AIProvider::openai: return "circle.hexagongrid.fill";
    }
    return "brain.head.profile";
}

std::string keyHint(AIProvider provider) {
    switch (provider) {
    case AIProvider::claude: return "Starts with sk-ant-";
    case AIProvider::gemini: return "Google AI Studio API key";
    case AIProvider::openai: return "Starts with sk-";
    }
    return {};
}

std::string_view keyPageURL(AIProvider provider) {
    switch (provider) {
    case AIProvider::claude: return "https://console.anthropic.com/settings/keys";
    case AIProvider::gemini: return "https://aistudio.google.com/apikey";
    case AIProvider::openai: return "https://platform.openai.com/api-keys";
    }
    return {};
}

std::string keychainAccount(AIProvider provider) { return "ai." + std::string(rawValue(provider)) + ".apiKey"; }

std::string modelDefaultsKey(AIProvider provider) { return "ai." + std::string(rawValue(provider)) + ".model"; }

std::string_view legacyDefaultsKey(AIProvider provider) {
    switch (provider) {
    case AIProvider::claude: return "anthropicApiKey";
    case AIProvider::gemini: return "geminiApiKey";
    case AIProvider::openai: return "openAIApiKey";
    }
    return {};
}

bool webChatTakesQuestion(AIProvider provider) { return provider != AIProvider::gemini; }

std::optional<std::string> webChatURL(AIProvider provider, std::string_view question) {
    switch (provider) {
    case AIProvider::claude: return "https://claude.ai/new?q=" + percentEncoded(question, UrlPart::queryValue);
    case AIProvider::openai: return "https://chatgpt.com/?q=" + percentEncoded(question, UrlPart::queryValue);
    case AIProvider::gemini: return std::string("https://gemini.google.com/app");
    }
    return std::nullopt;
}

} // namespace nembit::aiProvider
