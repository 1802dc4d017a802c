/*
 * Forwards each call to the SyncCrypto form that takes its random inputs as arguments, so a test
 * can repeat a sealing exactly. Nothing is computed, checked or kept here.
 */
#pragma once

// Test-only: the deterministic sealing forms (caller-chosen nonces, salts and
// ephemeral keys) behind SyncCrypto's entry points, for known answers. The
// application never chooses these, so they are not reachable outside tests.

#include "sync/crypto/SyncCrypto.h"

namespace nembit {

struct SyncCryptoTestAccess {
    // The plaintext and the nonce have the same type, so the compiler does not notice if they are
    // swapped.
    static std::string sealItem(std::string_view plaintext, SyncKind kind, const Uuid& id,
                                const SecretBytes& libraryKey, std::string_view nonce) {
        return SyncCrypto::sealItem(plaintext, kind, id, libraryKey, nonce);
    }
    // The salt comes before the nonce prefix, and both are string views. Passing a small chunkSize
    // lets a short plaintext span several chunks.
    static std::string sealAudio(std::string_view plaintext, const SecretBytes& libraryKey, const Uuid& recordingId,
                                 std::string_view salt, std::string_view noncePrefix,
                                 std::size_t chunkSize = SyncCrypto::kAudioChunkSize) {
        return SyncCrypto::sealAudio(plaintext, libraryKey, recordingId, salt, noncePrefix, chunkSize);
    }
    // Unlike sealAudio, this has no default chunk size, and the result goes out through the
    // writer.
    static void sealAudioStream(const ByteReader& reader, const ByteWriter& writer, const SecretBytes& libraryKey,
                                const Uuid& recordingId, std::string_view salt, std::string_view noncePrefix,
                                std::size_t chunkSize) {
        SyncCrypto::sealAudioStream(reader, writer, libraryKey, recordingId, salt, noncePrefix, chunkSize);
    }
    // approverKey and ephemeralKey share a type, so swapping them still compiles; keep the order.
    static std::string sealKeyPackage(const SecretBytes& libraryKey, const X25519PrivateKey& approverKey,
                                      std::string_view newDevicePublicKey, const Uuid& newDeviceId,
                                      const X25519PrivateKey& ephemeralKey, std::string_view nonce) {
        return SyncCrypto::sealKeyPackage(libraryKey, approverKey, newDevicePublicKey, newDeviceId, ephemeralKey,
                                          nonce);
    }
    static std::string sealShare(std::string_view payload, const SecretBytes& linkSecret, std::string_view nonce) {
        return SyncCrypto::sealShare(payload, linkSecret, nonce);
    }
};

} // namespace nembit
