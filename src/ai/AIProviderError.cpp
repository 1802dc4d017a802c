/*
 * Builds the errors an AI request can end in, each carrying its finished sentence for the user.
 * The named factories pass kind, provider, status and detail to the private constructor, which has
 * sentence() compose the text for the base class. Kinds without an HTTP answer carry status 0.
 */
#include "ai/AIProviderError.h"

#include "app/PlatformWording.h"
#include "base/Text.h"

namespace nembit {

// The base is initialised before the members, so sentence() reads `detail` while it is still
// whole; the move into detail_ comes after.
AIProviderError::AIProviderError(Kind kind, AIProvider provider, int status, std::string detail)
    : CaseError(kind, sentence(kind, provider, status, detail)),
      provider_(provider),
      status_(status),
      detail_(std::move(detail)) {}

AIProviderError AIProviderError::noKey(AIProvider provider) { return {Kind::noKey, provider, 0, {}}; }

AIProviderError AIProviderError::http(AIProvider provider, int status, std::string detail) {
    // The service's own words, shown to the user.
    return {Kind::http, provider, status, text::withoutControls(detail)};
}

AIProviderError AIProviderError::malformedResponse(AIProvider provider) {
    return {Kind::malformedResponse, provider, 0, {}};
}

AIProviderError AIProviderError::transport(AIProvider provider, std::string detail) {
    return {Kind::transport, provider, 0, std::move(detail)};
}

// The sentence for this kind leaves the status out, but status() still gives 401.
AIProviderError AIProviderError::signInExpired(AIProvider provider) {
    return {Kind::signInExpired, provider, 401, {}};
}

std::string AIProviderError::sentence(Kind kind, AIProvider provider, int status, const std::string& detail) {
    const std::string name(aiProvider::displayName(provider));
    const std::string code = std::to_string(status);
    switch (kind) {
    case Kind::noKey:
        return "No " + name + " API key. Add one under " + std::string(PlatformWording::aiModelsPath) + ".";
    case Kind::http:
        // These statuses get fixed advice in place of the service's words, which stay readable
        // through detail().
        if (status == 401 || status == 403) return name + " rejected the API key (HTTP " + code + ").";
        if (status == 404)
            return name + " does not recognise that model (HTTP 404). Pick another model under Connections.";
        if (status == 429)
            return name + " is getting too many requests from this key (HTTP 429). Try again in a minute.";
        // Status 500 with detail "overloaded" ends in "returned HTTP 500: overloaded"; with no
        // detail it stops after 500.
        return name + " returned HTTP " + code + (detail.empty() ? "" : ": " + detail);
    case Kind::malformedResponse:
        return name + " returned an answer nembit could not read.";
    case Kind::transport:
        return "Could not reach " + name + ": " + detail;
    case Kind::signInExpired:
        return "Your nembit sign-in has expired. Sign in again under Settings \u203A Account.";
    }
    return name;
}

} // namespace nembit
