#pragma once

#include "base/Error.h"
#include "base/Uuid.h"
#include "platform/crypto/SecretBytes.h"
#include "sync/crypto/FileRewrite.h"
#include "library/sync/SyncKind.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace nembit {

class X25519PrivateKey;

// The sealing of synced items, archived audio, pairing key packages, recovery
// keys and share links. Stateless: every member is a pure function of its
// arguments and safe on any thread. Every nonce, salt and ephemeral key is
// drawn here from the secure random source; no caller chooses one.
class SyncCrypto {
public:
    enum class Failure {
        malformedEnvelope,
        cannotOpen,
        malformedRecoveryKey,
        recoveryKeyMistyped,
        malformedPackage,
        unsafePublicKey,
        // Sealed audio that the key opens in part: cut short or damaged.
        damaged,
    };
    class Error : public CaseError<Failure> {
    public:
        explicit Error(Failure failure);
    };

    static constexpr std::size_t kKeySize = 32;
    static constexpr std::size_t kNonceSize = 12;
    static constexpr std::size_t kTagSize = 16;

    // 32 fresh random bytes: a library key or a pairing nonce.
    static SecretBytes newKeyData();

    // Sealed items ("NSY1").
    static SecretBytes itemKey(const SecretBytes& libraryKey, SyncKind kind, const Uuid& id);
    static std::string itemAAD(SyncKind kind, const Uuid& id);
    static std::string sealItem(std::string_view plaintext, SyncKind kind, const Uuid& id,
                                const SecretBytes& libraryKey);
    static std::string openItem(std::string_view sealed, SyncKind kind, const Uuid& id,
                                const SecretBytes& libraryKey);

    // Sealed audio ("NSA1"): a header and independently sealed 1 MiB chunks.
    static constexpr std::string_view kAudioMagic = "NSA1";
    static constexpr std::size_t kAudioSaltSize = 32;
    static constexpr std::size_t kAudioNoncePrefixSize = 7;
    static constexpr std::size_t kAudioHeaderSize = 4 + kAudioSaltSize + kAudioNoncePrefixSize;
    static constexpr std::size_t kAudioChunkSize = 1 << 20;
    // A streamed opening reads ahead and opens chunks on other threads, holding this many at once.
    static constexpr std::size_t kAudioChunksHeldWhileOpening = 5;
    static constexpr std::string_view sealedAudioExtension = ".nsa";
    static constexpr std::string_view sealedAudioContentType = "application/vnd.nembit.sealed-audio";

    static void sealAudioStream(const ByteReader& reader, const ByteWriter& writer, const SecretBytes& libraryKey,
                                const Uuid& recordingId);
    // `writer` is called from the opening threads, one chunk at a time and in order: it must not
    // touch what belongs to the caller's thread alone.
    static void openAudio(const ByteReader& reader, const ByteWriter& writer, const SecretBytes& libraryKey,
                          const Uuid& recordingId, std::size_t chunkSize = kAudioChunkSize);
    static void sealAudioFile(const std::filesystem::path& source, const std::filesystem::path& destination,
                              const SecretBytes& libraryKey, const Uuid& recordingId);
    static void openAudioFile(const std::filesystem::path& sealed, const std::filesystem::path& destination,
                              const SecretBytes& libraryKey, const Uuid& recordingId);
    static bool isSealedAudio(const std::filesystem::path& file);
    // In memory, one buffer in and one out.
    static std::string sealAudio(std::string_view plaintext, const SecretBytes& libraryKey, const Uuid& recordingId);
    static std::string openAudio(std::string_view sealed, const SecretBytes& libraryKey, const Uuid& recordingId,
                                 std::size_t chunkSize = kAudioChunkSize);
    static SecretBytes audioKey(const SecretBytes& libraryKey, const Uuid& recordingId, std::string_view salt);
    static std::string audioAAD(const Uuid& recordingId);
    static std::string chunkNonce(std::string_view noncePrefix, std::uint32_t index, bool last);
    static std::uint64_t sealedAudioLength(std::uint64_t plaintextLength, std::size_t chunkSize = kAudioChunkSize);

    // Pairing ("NSP1").
    static constexpr std::size_t kKeyPackageSize = 96;
    static std::string commitment(std::string_view publicKey, std::string_view nonce);
    static std::string safetyCode(std::string_view newDevicePublicKey, std::string_view newDeviceNonce,
                                  std::string_view approverPublicKey, std::string_view approverNonce);
    static SecretBytes sharedSecret(const X25519PrivateKey& privateKey, std::string_view peerPublicKey);
    static std::string pairingAAD(const Uuid& deviceId);
    static std::string sealKeyPackage(const SecretBytes& libraryKey, const X25519PrivateKey& approverKey,
                                      std::string_view newDevicePublicKey, const Uuid& newDeviceId);
    static SecretBytes openKeyPackage(std::string_view package, const X25519PrivateKey& ownKey,
                                      std::string_view approverPublicKey, const Uuid& ownDeviceId);

    // Recovery key: the library key and a 3-byte check in Crockford's base32.
    static std::string recoveryKeyText(const SecretBytes& libraryKey);
    static SecretBytes parseRecoveryKey(std::string_view text);
    static std::string recoveryCheck(const SecretBytes& libraryKey);

    // Share envelopes ("NSH1") and links.
    static constexpr std::string_view sharePageAddress = "https://nembit.app/share";
    static SecretBytes shareKey(const SecretBytes& linkSecret);
    // A fresh 32-byte link secret; it leaves the computer only in the link's fragment.
    static SecretBytes newShareSecret();
    static std::string sealShare(std::string_view payload, const SecretBytes& linkSecret);
    static std::string openShare(std::string_view envelope, const SecretBytes& linkSecret);
    static std::string shareURL(std::string_view serviceLink, const SecretBytes& linkSecret);
    static std::string base64URL(std::string_view bytes);
    static bool isShareToken(std::string_view text);

    // 24 lower-case hex digits that name a library key without revealing it;
    // the sync state is bound to its key by them.
    static std::string keyFingerprint(const SecretBytes& libraryKey);

private:
    // The deterministic forms behind the entry points above, reached by the
    // known-answer tests only.
    friend struct SyncCryptoTestAccess;
    static std::string sealItem(std::string_view plaintext, SyncKind kind, const Uuid& id,
                                const SecretBytes& libraryKey, std::string_view nonce);
    static std::string sealAudio(std::string_view plaintext, const SecretBytes& libraryKey, const Uuid& recordingId,
                                 std::string_view salt, std::string_view noncePrefix, std::size_t chunkSize);
    static void sealAudioStream(const ByteReader& reader, const ByteWriter& writer, const SecretBytes& libraryKey,
                                const Uuid& recordingId, std::string_view salt, std::string_view noncePrefix,
                                std::size_t chunkSize);
    static std::string sealKeyPackage(const SecretBytes& libraryKey, const X25519PrivateKey& approverKey,
                                      std::string_view newDevicePublicKey, const Uuid& newDeviceId,
                                      const X25519PrivateKey& ephemeralKey, std::string_view nonce);
    static std::string sealShare(std::string_view payload, const SecretBytes& linkSecret, std::string_view nonce);
};

// Crockford's base32 ("0123456789ABCDEFGHJKMNPQRSTVWXYZ"), most significant
// bit first, the last character zero-filled, no padding.
std::string crockfordBase32Encode(std::string_view bytes);

} // namespace nembit
