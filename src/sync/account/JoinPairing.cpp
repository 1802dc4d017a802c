/*
 * Works out the joining computer's next move from each device list it is given. nextStep finds
 * this computer's own entry, pins the first approver that listedApprover accepts, and from then on
 * compares later lists with that pin. The user's confirm and a listed key package together lead to
 * openPackage, which needs this computer's private key and the pinned approver's public key.
 */
#include "sync/account/JoinPairing.h"

#include "base/Base64.h"
#include "sync/crypto/SyncCrypto.h"

namespace nembit {

namespace {

// Absent text, text that does not decode and any length but 32 bytes all come back as nullopt, so
// callers need a single check.
std::optional<std::string> bytes32(const std::optional<std::string>& text) {
    auto bytes = text ? base64::decode(*text) : std::nullopt;
    if (!bytes || bytes->size() != 32) return std::nullopt;
    return bytes;
}

} // namespace

JoinPairing::JoinPairing(Uuid deviceId, X25519PrivateKey privateKey, std::string nonce)
    : deviceId_(deviceId), privateKey_(std::move(privateKey)), nonce_(std::move(nonce)) {}

std::string JoinPairing::commitment() const { return SyncCrypto::commitment(publicKey(), nonce_); }

std::optional<std::string> JoinPairing::safetyCode() const {
    if (!approver_) return std::nullopt;
    return SyncCrypto::safetyCode(publicKey(), nonce_, approver_->publicKey, approver_->nonce);
}

// The approver's public key is read from its own entry, but its nonce from the joining computer's
// entry, where the approval was recorded.
std::optional<JoinPairing::Approver> JoinPairing::listedApprover(const SyncDevice& own,
                                                                 const std::vector<SyncDevice>& list) {
    if (!own.approverId) return std::nullopt;
    for (const auto& d : list) {
        if (d.deviceId != *own.approverId) continue;
        const auto key = bytes32(d.publicKey);
        const auto nonce = bytes32(own.approverNonce);
        if (d.status != "trusted" || !key || !nonce) return std::nullopt;
        return Approver{*own.approverId, *key, *nonce};
    }
    return std::nullopt;
}

JoinPairing::Step JoinPairing::nextStep(const std::vector<SyncDevice>& list) {
    const SyncDevice* own = nullptr;
    for (const auto& d : list)
        if (d.deviceId == deviceId_) {
            own = &d;
            break;
        }
    auto abort = [](Reason reason) {
        Step step{Step::Case::abort};
        step.reason = reason;
        return step;
    };
    if (!own) return abort(Reason::declined);
    if (own->publicKey) {
        const auto listed = base64::decode(*own->publicKey);
        if (!listed || *listed != publicKey()) return abort(Reason::changed);
    }
    const auto listed = listedApprover(*own, list);
    if (approver_) {
        // Once pinned, an approver that vanishes, loses its status or shows another key or nonce
        // ends the join.
        if (!listed || *listed != *approver_) return abort(Reason::changed);
        // Asked for on each list until the key appears there, so a reveal that failed is repeated
        // at the next poll.
        if (!own->publicKey) return {Step::Case::reveal};
        if (confirmed_ && own->hasKeyPackage) {
            Step step{Step::Case::openPackage};
            step.approverId = approver_->id;
            return step;
        }
        Step step{Step::Case::showCode};
        step.code = *safetyCode();
        return step;
    }
    // The key is revealed after an approver is pinned, so seeing it listed before that counts as a
    // change.
    if (listed && own->publicKey) return abort(Reason::changed);
    if (listed) {
        approver_ = listed;
        return {Step::Case::reveal};
    }
    return {Step::Case::wait};
}

void JoinPairing::confirm() {
    if (approver_) confirmed_ = true;
}

SecretBytes JoinPairing::openPackage(std::string_view package, const Uuid& approverId) const {
    if (!confirmed_ || !approver_ || approver_->id != approverId)
        throw SyncCrypto::Error(SyncCrypto::Failure::cannotOpen);
    return SyncCrypto::openKeyPackage(package, privateKey_, approver_->publicKey, deviceId_);
}

} // namespace nembit
