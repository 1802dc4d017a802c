/*
 * Compares SyncCrypto with frozen answers read from a JSON file, so that a change in format,
 * derivation or labels shows up even when sealing and opening still agree with each other. Sealing
 * goes through SyncCryptoTestAccess with the nonces, salts and ephemeral key stored in the
 * vectors, and the output must match byte for byte. Opening starts from the stored bytes where the
 * vectors hold them in full. The tests share one parsed copy of the file and the same library key.
 */
#include "support/SyncCryptoTestAccess.h"
#include "base/Hex.h"
#include "platform/crypto/Sha256.h"
#include "platform/crypto/X25519.h"
#include "sync/crypto/SyncCrypto.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace nembit {
namespace {

// Answers made by an independent implementation (vectors/make_vectors.py on
// python3-cryptography) and frozen: matching them byte for byte also pins
// every label, so a changed label fails here.
const nlohmann::json& vectors() {
    // Parsed once, on first use, and shared by the tests. A missing or broken file makes parse
    // throw, so the test that asked for it fails.
    static const nlohmann::json v = [] {
        std::ifstream in(NEMBIT_SOURCE_DIR "/tests/sync/crypto/vectors/sync-crypto.json");
        return nlohmann::json::parse(in);
    }();
    return v;
}

// These helpers call value() so that a mistyped vector stops the test at once instead of passing
// on as empty input.
std::string bytes(const nlohmann::json& hexText) { return hex::decode(hexText.get<std::string>()).value(); }
Uuid uuid(const nlohmann::json& text) { return Uuid::parse(text.get<std::string>()).value(); }
SecretBytes libraryKey() { return SecretBytes(bytes(vectors()["libraryKey"])); }

std::string audioPlaintext(std::size_t n) {
    std::string out(n, '\0');
    // The vectors give just the length of each plaintext, so this formula has to produce the very
    // bytes the stored digests were made from: 3, 10, 17 and so on, wrapping at 256.
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>((i * 7 + 3) & 0xff);
    return out;
}

TEST(SyncCryptoVectors, SealedItem) {
    const auto& v = vectors()["item"];
    const std::string plaintext = v["plaintext"];
    const std::string sealed =
        SyncCryptoTestAccess::sealItem(plaintext, SyncKind::recording, uuid(v["id"]), libraryKey(), bytes(v["nonce"]));
    EXPECT_EQ(hex::encode(sealed), v["sealed"]);
    // Opens the stored envelope rather than the one made above, which checks reading separately
    // from writing.
    EXPECT_EQ(SyncCrypto::openItem(bytes(v["sealed"]), SyncKind::recording, uuid(v["id"]), libraryKey()), plaintext);
    EXPECT_EQ(hex::encode(SyncCryptoTestAccess::sealItem("", SyncKind::folder, uuid(v["id"]), libraryKey(),
                                                         bytes(v["nonce"]))),
              v["emptyFolderSealed"]);
}

TEST(SyncCryptoVectors, SealedAudioAtChunkBoundaries) {
    const auto& v = vectors()["audio"];
    const Uuid id = uuid(v["recordingId"]);
    for (const auto& c : v["cases"]) {
        const std::size_t n = c["plaintextLength"];
        SCOPED_TRACE(n);
        const std::string plain = audioPlaintext(n);
        // No chunk size is passed, so the vectors pin the default one too.
        const std::string sealed =
            SyncCryptoTestAccess::sealAudio(plain, libraryKey(), id, bytes(v["salt"]), bytes(v["noncePrefix"]));
        EXPECT_EQ(sealed.size(), c["sealedLength"].get<std::size_t>());
        EXPECT_EQ(SyncCrypto::sealedAudioLength(n), sealed.size());
        EXPECT_EQ(hex::encode(Sha256::digest(sealed)), c["sealedSha256"]);
        // Only some cases store the full bytes; the others are compared through their digest. The
        // check is needed because reading an absent key from a const json object is not allowed.
        if (c.contains("sealed")) {
            EXPECT_EQ(hex::encode(sealed), c["sealed"]);
        }
        EXPECT_EQ(SyncCrypto::openAudio(sealed, libraryKey(), id), plain);
    }
}

TEST(SyncCryptoVectors, PairingPackageCommitmentAndSafetyCode) {
    const auto& v = vectors()["pairing"];
    const auto newDevice = X25519PrivateKey::fromRaw(bytes(v["newDevicePrivate"]));
    const auto approver = X25519PrivateKey::fromRaw(bytes(v["approverPrivate"]));
    const auto ephemeral = X25519PrivateKey::fromRaw(bytes(v["ephemeralPrivate"]));
    const Uuid deviceId = uuid(v["deviceId"]);
    // With the ephemeral key and nonce given, no random input is left and the package can be
    // compared whole.
    const std::string package = SyncCryptoTestAccess::sealKeyPackage(libraryKey(), approver, newDevice.publicKey(),
                                                                     deviceId, ephemeral, bytes(v["nonce"]));
    EXPECT_EQ(hex::encode(package), v["package"]);
    EXPECT_EQ(SyncCrypto::openKeyPackage(bytes(v["package"]), newDevice, approver.publicKey(), deviceId), libraryKey());
    EXPECT_EQ(hex::encode(SyncCrypto::commitment(newDevice.publicKey(), bytes(v["newDeviceNonce"]))), v["commitment"]);
    // The new device comes first and the approver second; the order is part of what the vector
    // pins.
    EXPECT_EQ(SyncCrypto::safetyCode(newDevice.publicKey(), bytes(v["newDeviceNonce"]), approver.publicKey(),
                                     bytes(v["approverNonce"])),
              v["safetyCode"]);
}

TEST(SyncCryptoVectors, RecoveryKeyText) {
    const std::string text = vectors()["recovery"]["text"];
    EXPECT_EQ(SyncCrypto::recoveryKeyText(libraryKey()), text);
    EXPECT_EQ(SyncCrypto::parseRecoveryKey(text), libraryKey());
}

TEST(SyncCryptoVectors, ShareEnvelopeAndLink) {
    const auto& v = vectors()["share"];
    const SecretBytes secret(bytes(v["linkSecret"]));
    const std::string payload = v["payload"];
    EXPECT_EQ(hex::encode(SyncCryptoTestAccess::sealShare(payload, secret, bytes(v["nonce"]))), v["envelope"]);
    // The stored envelope is opened here, so a share made by the other implementation has to be
    // readable.
    EXPECT_EQ(SyncCrypto::openShare(bytes(v["envelope"]), secret), payload);
    EXPECT_EQ(SyncCrypto::shareURL(v["serviceLink"].get<std::string>(), secret), v["url"]);
}

TEST(SyncCryptoVectors, KeyFingerprint) {
    EXPECT_EQ(SyncCrypto::keyFingerprint(libraryKey()), vectors()["fingerprint"]);
}

} // namespace
} // namespace nembit
