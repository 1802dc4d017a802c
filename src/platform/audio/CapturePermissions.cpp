/*
 * Answers every capture permission question with yes, without asking anyone.
 */
#include "platform/audio/CapturePermissions.h"

namespace nembit {

namespace {
class GrantedCapturePermissions final : public CapturePermissions {
public:
    bool screenCaptureAllowed() override { return true; }
    void requestScreenCaptureAccess() override {}
    MicrophoneAuthorisation microphoneStatus() override { return MicrophoneAuthorisation::authorised; }
    bool requestMicrophoneAccess() override { return true; }
};
} // namespace

// Callers share one object, built on first use; it has no fields, so sharing it carries nothing
// between them.
CapturePermissions& CapturePermissions::granted() {
    static GrantedCapturePermissions permissions;
    return permissions;
}

} // namespace nembit
