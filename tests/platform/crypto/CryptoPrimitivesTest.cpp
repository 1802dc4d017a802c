/*
 * Checks the crypto wrappers against fixed known answers and against input they must refuse. Keys,
 * messages and expected results are written mostly as hex: they are decoded on the way in, and
 * results are encoded again for comparison, so a mismatch prints readably. Refusals show up in two
 * ways, as a CryptoError whose kind is compared, or as an empty result from opening sealed data.
 * The tests keep no mutable state between them and can run in any order; three of the AES-GCM ones
 * read the same constant case.
 */
#include "base/Hex.h"
#include "platform/crypto/AesGcm.h"
#include "platform/crypto/CryptoError.h"
#include "platform/crypto/Hkdf.h"
#include "platform/crypto/Hmac.h"
#include "platform/crypto/SecureRandom.h"
#include "platform/crypto/Sha256.h"
#include "platform/crypto/X25519.h"

#include <gtest/gtest.h>

#include <string>

namespace nembit {
namespace {

// A bad hex literal marks the test as failed but does not stop it: the caller goes on with an
// empty string, so later mismatches in the same test may only follow from this one.
std::string unhex(std::string_view text) {
    const auto bytes = hex::decode(text);
    EXPECT_TRUE(bytes) << text;
    return bytes.value_or(std::string());
}

SecretBytes secret(std::string_view hexText) { return SecretBytes(unhex(hexText)); }

// Lets a test compare the kind of failure, not just the fact of a throw. An exception of another
// type passes through to the test framework. When nothing is thrown the test is already marked
// failed, and the value returned merely satisfies the return type.
CryptoFailure failureOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const CryptoError& e) {
        return e.which();
    }
    ADD_FAILURE() << "no CryptoError";
    return CryptoFailure::operationFailed;
}

TEST(Sha256, PublishedDigestsOneShotAndStreamed) {
    EXPECT_EQ(hex::encode(Sha256::digest("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // 56 bytes long: with the padding byte and the 8-byte length that SHA-256 appends it comes to
    // 65, one more than a 64-byte block, so the padding spills into a second block.
    const std::string twoBlocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    const std::string expected = "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1";
    EXPECT_EQ(hex::encode(Sha256::digest(twoBlocks)), expected);
    Sha256 hasher;
    // Fed one byte at a time, so the hasher must carry a partly filled block from call to call and
    // still match the one-shot digest.
    for (const char c : twoBlocks) hasher.update(std::string_view(&c, 1));
    EXPECT_EQ(hex::encode(hasher.finish()), expected);
    // After finishing, the hasher starts over.
    EXPECT_EQ(hex::encode(hasher.update("ab").update("c").finish()),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Hmac, Rfc4231Cases) {
    EXPECT_EQ(hex::encode(Hmac::sha256(SecretBytes(std::string(20, '\x0b')), "Hi There")),
              "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
    EXPECT_EQ(hex::encode(Hmac::sha256(SecretBytes(std::string_view("Jefe")), "what do ya want for nothing?")),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST(Hkdf, Rfc5869Cases) {
    const SecretBytes ikm(std::string(22, '\x0b'));
    // 42 bytes is more than one 32-byte SHA-256 output, so the expansion needs a second round, of
    // which 10 bytes are kept.
    EXPECT_EQ(hex::encode(Hkdf::sha256(ikm, unhex("000102030405060708090a0b0c"), unhex("f0f1f2f3f4f5f6f7f8f9"), 42)
                              .view()),
              "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
    // Case 3: empty salt and info.
    EXPECT_EQ(hex::encode(Hkdf::sha256(ikm, "", "", 42).view()),
              "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8");
}

// One known-answer case, with its fields in hex. The pointers own nothing, so the strings behind
// them must outlive the case.
struct GcmCase {
    const char* name;
    const char* key;
    const char* nonce;
    const char* aad;
    const char* plaintext;
    const char* ciphertext;
    const char* tag;
};

// Kept outside the tests because several use it. Its 60-byte plaintext and 20-byte AAD are not
// multiples of the 16-byte block, so partial last blocks are covered too.
const GcmCase kCase16{
    "16",
    "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308",
    "cafebabefacedbaddecaf888",
    "feedfacedeadbeeffeedfacedeadbeefabaddad2",
    "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657"
    "ba637b39",
    "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0a"
    "bcc9f662",
    "76fc6ece0f4e1768cddf8853bb2d551b",
};

TEST(AesGcm, NistCasesSealAndOpen) {
    // Named variables rather than temporaries, because the cases below keep their c_str() pointers
    // through the loop. 64 digits decode to a 32-byte key and 24 to a 12-byte nonce.
    const std::string zeroKey(64, '0');
    const std::string zeroNonce(24, '0');
    const GcmCase cases[] = {
        {"13", zeroKey.c_str(), zeroNonce.c_str(), "", "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
        {"14", zeroKey.c_str(), zeroNonce.c_str(), "", "00000000000000000000000000000000",
         "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
        kCase16,
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SecretBytes key = secret(c.key);
        const std::string sealed = AesGcm::seal(key, unhex(c.nonce), unhex(c.aad), unhex(c.plaintext));
        // Sealed data is the ciphertext with the tag right after it; for case 13, with no
        // plaintext, it is the 16-byte tag alone.
        EXPECT_EQ(hex::encode(sealed), std::string(c.ciphertext) + c.tag);
        EXPECT_EQ(AesGcm::open(key, unhex(c.nonce), unhex(c.aad), sealed), unhex(c.plaintext));
    }
}

TEST(AesGcm, EverySingleBitChangeOfCase16IsRefused) {
    const SecretBytes key = secret(kCase16.key);
    const std::string nonce = unhex(kCase16.nonce);
    const std::string aad = unhex(kCase16.aad);
    const std::string sealed = unhex(std::string(kCase16.ciphertext) + kCase16.tag);
    // The unchanged input has to open first, or an open that refused everything would pass the
    // rest of this test.
    ASSERT_TRUE(AesGcm::open(key, nonce, aad, sealed));
    // Flip each bit of the nonce, the AAD, the ciphertext and the tag, and of the key.
    auto flipped = [](std::string s, std::size_t bit) {
        // Bits count from the lowest of each byte: bit 10 is in byte 1 under mask 4. The string is
        // taken by value, so the caller's original stays intact for the next round.
        s[bit / 8] = static_cast<char>(s[bit / 8] ^ (1 << (bit % 8)));
        return s;
    };
    // 60 bytes of ciphertext and 16 of tag give 608 positions. The assertion ends the test at the
    // first change that opens.
    for (std::size_t bit = 0; bit < sealed.size() * 8; ++bit)
        ASSERT_FALSE(AesGcm::open(key, nonce, aad, flipped(sealed, bit))) << "sealed bit " << bit;
    for (std::size_t bit = 0; bit < nonce.size() * 8; ++bit)
        ASSERT_FALSE(AesGcm::open(key, flipped(nonce, bit), aad, sealed)) << "nonce bit " << bit;
    for (std::size_t bit = 0; bit < aad.size() * 8; ++bit)
        ASSERT_FALSE(AesGcm::open(key, nonce, flipped(aad, bit), sealed)) << "aad bit " << bit;
    for (std::size_t bit = 0; bit < key.size() * 8; ++bit)
        ASSERT_FALSE(AesGcm::open(SecretBytes(flipped(std::string(key.view()), bit)), nonce, aad, sealed))
            << "key bit " << bit;
    // Cut or extended, it does not open either.
    EXPECT_FALSE(AesGcm::open(key, nonce, aad, sealed.substr(0, sealed.size() - 1)));
    EXPECT_FALSE(AesGcm::open(key, nonce, aad, sealed + '\0'));
    // 15 bytes cannot even hold a tag, so this covers the length check ahead of any decryption.
    EXPECT_FALSE(AesGcm::open(key, nonce, aad, sealed.substr(0, 15)));
}

TEST(AesGcm, AFailedOpenLeavesNoPlaintextBehind) {
    const SecretBytes key = secret(kCase16.key);
    const std::string sealed = unhex(std::string(kCase16.ciphertext) + "00000000000000000000000000000000");
    // Filled with 'x' so that a buffer never touched can be told from one that was zeroed, which
    // is what the last check demands.
    std::string out(sealed.size() - AesGcm::kTagSize, 'x');
    EXPECT_FALSE(AesGcm::openInto(key, unhex(kCase16.nonce), unhex(kCase16.aad),
                                  std::string_view(sealed).substr(0, out.size()),
                                  std::string_view(sealed).substr(out.size()), out.data()));
    EXPECT_EQ(out, std::string(out.size(), '\0'));
}

TEST(AesGcm, WrongKeyOrNonceLengthIsRefused) {
    EXPECT_EQ(failureOf([] { AesGcm::seal(SecretBytes(std::string(31, 'k')), std::string(12, 'n'), "", "x"); }),
              CryptoFailure::invalidKey);
    EXPECT_EQ(failureOf([] { AesGcm::seal(SecretBytes(std::string(32, 'k')), std::string(8, 'n'), "", "x"); }),
              CryptoFailure::invalidKey);
    // Opening reports a nonce of the wrong length as an ordinary refusal, where sealing throws.
    // The 20 bytes are longer than a tag, so their length is not the reason.
    EXPECT_FALSE(AesGcm::open(SecretBytes(std::string(32, 'k')), std::string(8, 'n'), "", std::string(20, 'c')));
}

TEST(X25519, Rfc7748AgreementBothWays) {
    const auto alice = X25519PrivateKey::fromRaw(unhex("7707424a079a42c75475c4f8a03391df5bd0a774af47a81c34a6d18b90bf13eb"));
    const auto bob = X25519PrivateKey::fromRaw(unhex("5dafade0eaed6963904de9d7bc9a6208e7f665b912b9747ce6c2049c571ebee6"));
    EXPECT_EQ(hex::encode(alice.publicKey()), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    EXPECT_EQ(hex::encode(bob.publicKey()), "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    const std::string shared = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";
    // Each side combines its own private key with the other's public key, and both must reach the
    // same secret.
    EXPECT_EQ(hex::encode(alice.agree(bob.publicKey()).view()), shared);
    EXPECT_EQ(hex::encode(bob.agree(alice.publicKey()).view()), shared);
}

TEST(X25519, Rfc7748Iterations) {
    std::string k = unhex("0900000000000000000000000000000000000000000000000000000000000000");
    std::string u = k;
    for (int i = 1; i <= 1000; ++i) {
        // The next value is computed and copied out before either input changes: the old k then
        // becomes u, and the result becomes k. Moving k first would leave this agreement without
        // its scalar.
        std::string next(X25519PrivateKey::fromRaw(k).agree(u).view());
        u = std::move(k);
        k = std::move(next);
        // The first round is checked by itself, so a mistake in a single agreement shows apart
        // from one that needs many rounds to appear.
        if (i == 1) {
            EXPECT_EQ(hex::encode(k), "422c8e7a6227d7bca1350b3e2bb7279f7897b87bb6854b783c60e80311ae3079");
        }
    }
    EXPECT_EQ(hex::encode(k), "684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51");
}

TEST(X25519, UnsafeAndMalformedPeerKeysAreRefused) {
    const auto key = X25519PrivateKey::generate();
    EXPECT_EQ(failureOf([&] { key.agree(std::string(32, '\0')); }), CryptoFailure::unsafeAgreement);
    // The point of order 1 (u = 1) also gives the all-zero secret.
    EXPECT_EQ(failureOf([&] { key.agree(std::string("\x01") + std::string(31, '\0')); }),
              CryptoFailure::unsafeAgreement);
    // One byte short and one byte long of the required 32: a wrong length is reported as
    // invalidKey, distinct from a key of the right length whose agreement is refused.
    EXPECT_EQ(failureOf([&] { key.agree(std::string(31, '\x09')); }), CryptoFailure::invalidKey);
    EXPECT_EQ(failureOf([&] { key.agree(std::string(33, '\x09')); }), CryptoFailure::invalidKey);
    EXPECT_EQ(failureOf([] { X25519PrivateKey::fromRaw(std::string(16, 'k')); }), CryptoFailure::invalidKey);
}

TEST(X25519, GeneratedKeysAgree) {
    const auto a = X25519PrivateKey::generate();
    const auto b = X25519PrivateKey::generate();
    EXPECT_NE(a.publicKey(), b.publicKey());
    EXPECT_EQ(a.agree(b.publicKey()), b.agree(a.publicKey()));
}

TEST(SecureRandom, DrawsFreshBytes) {
    // Asking for no bytes is a valid request and gives an empty string, not an error.
    EXPECT_EQ(SecureRandom::bytes(0), "");
    const std::string a = SecureRandom::bytes(32);
    ASSERT_EQ(a.size(), 32u);
    // Two honest 32-byte draws match with a chance of 1 in 2^256, so equality here means the
    // generator repeats itself.
    EXPECT_NE(a, SecureRandom::bytes(32));
    EXPECT_NE(SecureRandom::secret(32), SecureRandom::secret(32));
}

TEST(SecretBytes, MovedFromHolderIsEmptyAndComparesByContent) {
    SecretBytes a(std::string_view("0123456789abcdef0123456789abcdef"));
    // Copied before the move, since afterwards the source no longer has the content to compare
    // with.
    const SecretBytes copy = a;
    SecretBytes b = std::move(a);
    EXPECT_TRUE(a.empty()); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(b, copy);
    // Same length, with only the last byte different, so a comparison that stopped early would be
    // caught; the next line does the same for a shorter prefix.
    EXPECT_NE(b, SecretBytes(std::string_view("0123456789abcdef0123456789abcdeX")));
    EXPECT_NE(b, SecretBytes(std::string_view("0123")));
}

} // namespace
} // namespace nembit
