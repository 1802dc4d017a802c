#pragma once

#include "base/Uuid.h"
#include "platform/crypto/SecretBytes.h"
#include "platform/crypto/X25519.h"
#include "sync/crypto/SyncDevice.h"

#include <optional>
#include <string>
#include <vector>

namespace nembit {

// The joining half of adding this computer by approval, as a state machine
// over the device lists it is shown: when to reveal this computer's key,
// which approver it trusts, the safety code, and when the key package may
// be opened. Holds no network or clock of its own.
class JoinPairing {
public:
    struct Approver {
        Uuid id;
        std::string publicKey; // 32 raw bytes
        std::string nonce;     // 32 bytes
        friend bool operator==(const Approver&, const Approver&) = default;
    };
    enum class Reason { declined, changed };
    struct Step {
        enum class Case { reveal, showCode, openPackage, abort, wait };
        Case which = Case::wait;
        std::string code{};
        Uuid approverId{};
        Reason reason = Reason::declined;
    };

    JoinPairing(Uuid deviceId, X25519PrivateKey privateKey, std::string nonce);

    const Uuid& deviceId() const { return deviceId_; }
    const X25519PrivateKey& privateKey() const { return privateKey_; }
    const std::string& nonce() const { return nonce_; }
    std::string publicKey() const { return privateKey_.publicKey(); }
    std::string commitment() const;
    std::optional<std::string> safetyCode() const;
    const std::optional<Approver>& approver() const { return approver_; }
    bool confirmed() const { return confirmed_; }

    static std::optional<Approver> listedApprover(const SyncDevice& own, const std::vector<SyncDevice>& list);
    Step nextStep(const std::vector<SyncDevice>& list);
    void confirm();
    // The library key; throws SyncCrypto::Error (cannotOpen) unless confirmed with this approver.
    SecretBytes openPackage(std::string_view package, const Uuid& approverId) const;

private:
    Uuid deviceId_;
    X25519PrivateKey privateKey_;
    std::string nonce_;
    std::optional<Approver> approver_;
    bool confirmed_ = false;
};

} // namespace nembit
