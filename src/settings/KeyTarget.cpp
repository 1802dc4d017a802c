/*
 * Answers each question about a key target from the aiProvider functions when provider is set, and
 * with fixed ElevenLabs values when it is empty, so an empty provider must keep meaning
 * ElevenLabs.
 */
#include "settings/KeyTarget.h"

namespace nembit {

std::string KeyTarget::id() const { return provider ? std::string(aiProvider::rawValue(*provider)) : "elevenlabs"; }

std::string KeyTarget::name() const {
    return provider ? std::string(aiProvider::displayName(*provider)) : "ElevenLabs";
}

std::string KeyTarget::company() const { return provider ? std::string(aiProvider::company(*provider)) : "ElevenLabs"; }

std::string KeyTarget::symbol() const {
    return provider ? std::string(aiProvider::symbolName(*provider)) : "waveform.badge.mic";
}

std::string KeyTarget::keyPageURL() const {
    return provider ? std::string(aiProvider::keyPageURL(*provider)) : "https://elevenlabs.io/app/settings/api-keys";
}

} // namespace nembit
