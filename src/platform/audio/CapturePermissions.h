#pragma once

namespace nembit {

// The microphone permission as the platform reports it.
enum class MicrophoneAuthorisation { notDetermined = 0, restricted = 1, denied = 2, authorised = 3 };

// Permission checks of audio capture. Linux desktops have none, so the
// production answer is always "authorised"; tests inject denials.
class CapturePermissions {
public:
    virtual ~CapturePermissions() = default;
    // Screen and system-audio recording.
    virtual bool screenCaptureAllowed() = 0;
    // Asks the user; its own answer is read back with screenCaptureAllowed().
    virtual void requestScreenCaptureAccess() = 0;
    virtual MicrophoneAuthorisation microphoneStatus() = 0;
    // Asks the user while undecided; blocks until answered. True when allowed.
    virtual bool requestMicrophoneAccess() = 0;

    // Everything allowed: the desktop's own answer.
    static CapturePermissions& granted();
};

} // namespace nembit
