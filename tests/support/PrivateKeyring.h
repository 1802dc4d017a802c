#pragma once

#include "support/TempDir.h"

#include <chrono>
#include <string>
#include <sys/types.h>

namespace nembit::test {

// A keyring of its own on a session bus of its own, so that a test may lock it without touching the keyring the
// other tests share. Its "login" collection is made with a password and unlocked; the system's unlock prompt is
// started by the bus when a locked collection is written to, and can be shown only when `showPrompts` and a
// display is there. Both daemons end with it.
class PrivateKeyring {
public:
    explicit PrivateKeyring(bool showPrompts);
    ~PrivateKeyring();
    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

    // Whether its keyring answers on its bus; a test skips when not.
    bool started() const { return started_; }
    // For DBUS_SESSION_BUS_ADDRESS.
    const std::string& busAddress() const { return address_; }
    // Locks the login collection, as the desktop does; whether it did.
    bool lock() const;
    // Whether the unlock prompt is up, waiting at most `bound` for it.
    bool promptShows(std::chrono::milliseconds bound) const;

private:
    bool hasOwner(const std::string& name) const;

    TempDir dir_;
    std::string address_;
    pid_t bus_ = -1;
    pid_t keyring_ = -1;
    bool started_ = false;
};

} // namespace nembit::test
