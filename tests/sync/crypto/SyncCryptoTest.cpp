/*
 * Checks SyncCrypto through its public calls: good input has to round-trip, and bad input has to
 * be refused with the expected Failure. The refusal tests share one path: seal a known plaintext
 * under a fresh random key, alter the bytes or the arguments, and let failureOf turn the thrown
 * error into a value to compare. SyncCryptoTestAccess replaces the public sealing calls where a
 * fixed nonce, salt or small chunk size is needed. The audio tests run the in-memory and the
 * streamed forms over the same sealed bytes, and the file tests work in a temporary directory.
 */
#include "support/SyncCryptoTestAccess.h"
#include "support/TempDir.h"
#include "platform/crypto/X25519.h"
#include "sync/crypto/RecoveryKeyDocument.h"
#include "sync/crypto/SyncCrypto.h"

#include <gtest/gtest.h>

#include <map>

#include <sys/stat.h>

#include <functional>
#include <regex>
#include <stdexcept>

namespace nembit {
namespace {

using Failure = SyncCrypto::Failure;

// Runs f and returns the SyncCrypto failure it threw. Exceptions of other types are not caught
// here, so they leave the helper and fail the test instead of being mistaken for a refusal.
std::optional<Failure> failureOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const SyncCrypto::Error& e) {
        return e.which();
    }
    // Reached when f threw nothing, so comparing the result with nullopt asserts success.
    return std::nullopt;
}

const Uuid kId = *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
// A second valid id: sealing under one and opening under the other shows that the id is bound into
// the sealed bytes.
const Uuid kOtherId = *Uuid::parse("3F2504E0-4F89-41D3-9A0C-0305E82C3301");

// The odd step of 13 gives 256 different bytes before the sequence repeats, so neighbouring
// 16-byte chunks differ: chunk 0 starts with 5 and chunk 1 with 16 * 13 + 5 = 213. Chunks written
// out of place therefore show up when the plaintext is compared.
std::string pattern(std::size_t n) {
    std::string out(n, '\0');
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>(i * 13 + 5);
    return out;
}

// Works on its own copy, so the caller's sealed bytes stay intact between tries. Bits count from
// the lowest bit of byte 0: bit 35 is bit 3 of byte 4. The bit must be below s.size() * 8.
std::string flipBit(std::string s, std::size_t bit) {
    s[bit / 8] = static_cast<char>(s[bit / 8] ^ (1 << (bit % 8)));
    return s;
}

// ---- Sealed items ----

TEST(SyncCryptoItem, EmptyPlaintextSealsToTheShortestEnvelope) {
    const SecretBytes key = SyncCrypto::newKeyData();
    const std::string sealed = SyncCrypto::sealItem("", SyncKind::recording, kId, key);
    // The fixed overhead is 4 bytes of magic, 12 of nonce and 16 of tag; an empty plaintext adds
    // no ciphertext.
    EXPECT_EQ(sealed.size(), 32u);
    EXPECT_EQ(SyncCrypto::openItem(sealed, SyncKind::recording, kId, key), "");
}

TEST(SyncCryptoItem, RefusesWhatIsNotItsOwnEnvelope) {
    const SecretBytes key = SyncCrypto::newKeyData();
    const std::string sealed = SyncCrypto::sealItem("{\"v\":1}", SyncKind::recording, kId, key);
    // With its two plaintext bytes this envelope is 34 bytes long, enough for an item, so it has
    // to be refused for its magic and not for its length.
    const std::string share = SyncCrypto::sealShare("{}", key);
    // The cases fall into two groups. A short length or wrong first four bytes give
    // malformedEnvelope whatever the key is; input that gets past both checks fails authentication
    // and gives cannotOpen, so a wrong key, kind or id looks the same as altered bytes.
    const struct {
        const char* name;
        std::string bytes;
        SyncKind kind;
        Uuid id;
        SecretBytes key;
        Failure expected;
    } cases[] = {
        {"31 bytes with the magic", "NSY1" + std::string(27, 'x'), SyncKind::recording, kId, key, Failure::malformedEnvelope},
        {"32 bytes, wrong magic", "NSY2" + std::string(28, 'x'), SyncKind::recording, kId, key, Failure::malformedEnvelope},
        {"32 bytes, random tail", "NSY1" + std::string(28, 'x'), SyncKind::recording, kId, key, Failure::cannotOpen},
        {"a share envelope", share, SyncKind::recording, kId, key, Failure::malformedEnvelope},
        {"another kind", sealed, SyncKind::folder, kId, key, Failure::cannotOpen},
        {"another id", sealed, SyncKind::recording, kOtherId, key, Failure::cannotOpen},
        {"another key", sealed, SyncKind::recording, kId, SyncCrypto::newKeyData(), Failure::cannotOpen},
        {"one byte appended", sealed + 'x', SyncKind::recording, kId, key, Failure::cannotOpen},
        {"one byte cut", sealed.substr(0, sealed.size() - 1), SyncKind::recording, kId, key, Failure::cannotOpen},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failureOf([&] { SyncCrypto::openItem(c.bytes, c.kind, c.id, c.key); }), c.expected) << c.name;
    // Starts at bit 32 because damage to the four magic bytes would be malformedEnvelope instead.
    // The plaintext has 7 bytes, so the envelope has 39, and the loop tries the 280 bits of nonce,
    // ciphertext and tag one by one.
    for (std::size_t bit = 32; bit < sealed.size() * 8; ++bit)
        ASSERT_EQ(failureOf([&] { SyncCrypto::openItem(flipBit(sealed, bit), SyncKind::recording, kId, key); }),
                  Failure::cannotOpen)
            << "bit " << bit;
}

TEST(SyncCryptoItem, FreshNonceEachSealAndFixedNonceIsDeterministic) {
    const SecretBytes key = SyncCrypto::newKeyData();
    const std::string a = SyncCrypto::sealItem("same", SyncKind::folder, kId, key);
    const std::string b = SyncCrypto::sealItem("same", SyncKind::folder, kId, key);
    // Bytes 4 to 15 hold the nonce. If it repeated under one key, equal plaintexts would give
    // equal envelopes, as the fixed-nonce check below shows.
    EXPECT_NE(a.substr(4, 12), b.substr(4, 12));
    EXPECT_EQ(SyncCrypto::openItem(a, SyncKind::folder, kId, key), "same");
    EXPECT_EQ(SyncCrypto::openItem(b, SyncKind::folder, kId, key), "same");
    // Pinning the nonce takes away the random input, so two seals must agree byte for byte. The
    // frozen test vectors depend on this.
    const std::string nonce(12, 'n');
    EXPECT_EQ(SyncCryptoTestAccess::sealItem("same", SyncKind::folder, kId, key, nonce),
              SyncCryptoTestAccess::sealItem("same", SyncKind::folder, kId, key, nonce));
    // The id's text is always lower case, whatever case it was read in.
    const Uuid lower = *Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    EXPECT_EQ(SyncCrypto::openItem(a, SyncKind::folder, lower, key), "same");
}

// ---- Sealed audio ----

constexpr std::size_t kSmallChunk = 16;
// The 32-byte salt and the 7-byte nonce prefix follow the 4-byte magic, which makes the 43-byte
// header that the audio tests cut at.
const std::string kSalt(32, 's');
const std::string kPrefix(7, 'p');

// Hands out source in order, at most count bytes a call, and empty strings once it is used up. The
// reader keeps a view and no copy, so the bytes must outlive it; a temporary argument lasts just
// until the end of the statement that uses it.
ByteReader readerOver(std::string_view source) {
    // The lambda is mutable because each call moves its captured view forward; a copy of the
    // lambda has a position of its own.
    return [source](std::string& out, std::size_t count) mutable {
        out.assign(source.substr(0, count));
        source.remove_prefix(out.size());
    };
}

// Sealed with 16-byte chunks so that every cut and reordering is cheap to try.
std::string smallSealed(const SecretBytes& key, std::size_t n) {
    // Salt and prefix are fixed so that the result is repeatable and can be compared with the
    // streamed form byte for byte.
    return SyncCryptoTestAccess::sealAudio(pattern(n), key, kId, kSalt, kPrefix, kSmallChunk);
}

// Discards the plaintext and keeps just the outcome; nullopt means the audio opened. The chunk
// size has to match the one used in smallSealed, or the chunk borders would fall in the wrong
// places.
std::optional<Failure> openSmall(const std::string& sealed, const SecretBytes& key, const Uuid& id = kId) {
    return failureOf([&] { SyncCrypto::openAudio(sealed, key, id, kSmallChunk); });
}

// The streamed form, which opens chunks on other threads while it reads ahead, must refuse what
// the in-memory form refuses; before refusing it may only have written the first whole chunks of
// the plaintext, never a byte of a chunk that did not open.
void expectStreamedRefusal(const std::string& sealed, const SecretBytes& key, std::size_t plainSize,
                           std::optional<Failure> expected, const std::string& what) {
    // Keeps what reached the writer before the refusal, since blocks already handed over cannot be
    // taken back when the exception arrives.
    std::string written;
    const auto failure = failureOf([&] {
        SyncCrypto::openAudio(readerOver(sealed), [&](std::string_view b) { written.append(b); }, key, kId,
                              kSmallChunk);
    });
    EXPECT_EQ(failure, expected) << what << ", streamed";
    // The whole-chunk rule holds for refusals alone: a successful opening may end on a short
    // chunk, and a missing refusal has already been reported above.
    if (failure) {
        EXPECT_EQ(written.size() % kSmallChunk, 0u) << what;
        EXPECT_EQ(written, pattern(plainSize).substr(0, written.size())) << what;
    }
}

TEST(SyncCryptoAudio, EmptySourceIsOneBareTagAndOpensWithOneEmptyWrite) {
    const SecretBytes key = SyncCrypto::newKeyData();
    const std::string sealed = SyncCrypto::sealAudio("", key, kId);
    // 43 bytes of header and one 16-byte tag. Empty audio still has one chunk, so there is
    // something to authenticate.
    EXPECT_EQ(sealed.size(), 59u);
    std::vector<std::string> writes;
    std::string_view rest = sealed;
    SyncCrypto::openAudio(
        [&](std::string& out, std::size_t n) {
            out.assign(rest.substr(0, n));
            rest.remove_prefix(out.size());
        },
        [&](std::string_view block) { writes.emplace_back(block); }, key, kId);
    // One empty block is expected rather than no call at all, so a caller's writer runs even for
    // empty audio.
    EXPECT_EQ(writes, std::vector<std::string>{""});
}

TEST(SyncCryptoAudio, LengthsAtChunkBoundaries) {
    const SecretBytes key = SyncCrypto::newKeyData();
    // The lengths lie on and beside multiples of the 16-byte chunk. The last one, 647 bytes, makes
    // 40 full chunks and one of 7.
    for (const std::size_t n : {0, 1, 15, 16, 17, 32, 33, 80, 16 * 40 + 7}) { // the last: many chunks in flight
        const std::string sealed = smallSealed(key, n);
        // Each chunk, full or short, adds a 16-byte tag: 17 bytes make two chunks, so 43 + 17 + 32
        // = 92.
        EXPECT_EQ(sealed.size(), SyncCrypto::sealedAudioLength(n, kSmallChunk)) << n;
        EXPECT_EQ(SyncCrypto::openAudio(sealed, key, kId, kSmallChunk), pattern(n)) << n;
        // The in-memory forms and the streamed ones write and read the same bytes.
        std::string streamed;
        // pattern(n) is a temporary that the reader views without copying; it lives until this
        // call has returned, which is long enough.
        SyncCryptoTestAccess::sealAudioStream(readerOver(pattern(n)), [&](std::string_view b) { streamed.append(b); },
                                              key, kId, kSalt, kPrefix, kSmallChunk);
        EXPECT_EQ(streamed, sealed) << n;
        std::string opened;
        SyncCrypto::openAudio(readerOver(sealed), [&](std::string_view b) { opened.append(b); }, key, kId, kSmallChunk);
        EXPECT_EQ(opened, pattern(n)) << n;
    }
    // These use the default chunk of 1 << 20 bytes. Exactly one chunk carries one tag, one byte
    // more needs a second, and two full chunks still need just two, so no empty chunk follows a
    // full last one.
    EXPECT_EQ(SyncCrypto::sealedAudioLength(1 << 20), 43u + (1 << 20) + 16);
    EXPECT_EQ(SyncCrypto::sealedAudioLength((1 << 20) + 1), 43u + (1 << 20) + 1 + 32);
    EXPECT_EQ(SyncCrypto::sealedAudioLength(2 << 20), 43u + (2 << 20) + 32);
}

TEST(SyncCryptoAudio, EveryCutSwapRepeatAndAppendIsRefused) {
    const SecretBytes key = SyncCrypto::newKeyData();
    const std::size_t sealedChunk = kSmallChunk + 16;
    // 48 bytes make three full chunks, 139 bytes sealed; 53 bytes add a short fourth chunk, 160
    // bytes sealed.
    for (const std::size_t n : {std::size_t{48}, std::size_t{53}}) { // ends on a full chunk, then on a short one
        SCOPED_TRACE(n);
        const std::string sealed = smallSealed(key, n);
        // The intact bytes have to open first, or the refusals below would prove nothing about the
        // alterations.
        ASSERT_EQ(openSmall(sealed, key), std::nullopt);
        // Once the key is seen to open a part, a cut reads as damage, not as another key.
        for (std::size_t cut = 0; cut < sealed.size(); ++cut) {
            // Counts the bytes left after the header. The test for cut < 43 also keeps the
            // unsigned subtraction from wrapping round.
            const std::size_t body = cut < 43 ? 0 : cut - 43;
            // A body under 16 bytes cannot hold a tag, so it is damaged. From 16 to 31 bytes it is
            // taken for one short chunk that does not open, which looks like another key. From 32
            // on the first chunk is whole and shows that the key fits, so what is missing is
            // damage: a cut at 74 gives cannotOpen, one at 75 gives damaged.
            const auto expected = cut < 43                                            ? Failure::malformedEnvelope
                                  : body < 16 || body >= sealedChunk ? Failure::damaged
                                                                                      : Failure::cannotOpen;
            ASSERT_EQ(openSmall(sealed.substr(0, cut), key), expected) << "cut at " << cut;
            expectStreamedRefusal(sealed.substr(0, cut), key, n, expected, "cut at " + std::to_string(cut));
        }
        const std::string header = sealed.substr(0, 43);
        const std::string c0 = sealed.substr(43, sealedChunk), c1 = sealed.substr(43 + sealedChunk, sealedChunk);
        // Everything from the third chunk on: 32 bytes when n is 48, and 32 + 21 = 53 bytes when n
        // is 53.
        const std::string tail = sealed.substr(43 + 2 * sealedChunk);
        const std::pair<const char*, std::string> altered[] = {
            {"swapped", header + c1 + c0 + tail},
            {"repeated", header + c0 + c0 + c1 + tail},
            {"dropped", header + c1 + tail},
            {"appended byte", sealed + 'x'},
            {"appended chunk", sealed + c1},
            {"wrong magic", "NSA2" + sealed.substr(4)},
        };
        // The outcome depends on what stands first. Swapped and dropped put c1 in the first place,
        // where it does not open, so nothing has proved the key and the answer is cannotOpen. The
        // repeated and appended forms open c0 before they go wrong, so they are damaged. The names
        // must match those in altered, because at() throws on an unknown one.
        const std::map<std::string, Failure> expected = {{"swapped", Failure::cannotOpen},
                                                         {"repeated", Failure::damaged},
                                                         {"dropped", Failure::cannotOpen},
                                                         {"appended byte", Failure::damaged},
                                                         {"appended chunk", Failure::damaged},
                                                         {"wrong magic", Failure::malformedEnvelope}};
        for (const auto& [name, bytes] : altered) {
            EXPECT_EQ(openSmall(bytes, key), expected.at(name)) << name;
            expectStreamedRefusal(bytes, key, n, expected.at(name), name);
        }
        EXPECT_EQ(openSmall(sealed, key, kOtherId), Failure::cannotOpen);
        EXPECT_EQ(openSmall(sealed, SyncCrypto::newKeyData()), Failure::cannotOpen);
    }
}

// A full disk or a failed read partway through reaches the caller as itself, with only the chunks
// before it written, whichever thread met it.
TEST(SyncCryptoAudio, StreamedReadOrWriteFailurePassesOnAfterWholeChunks) {
    const SecretBytes key = SyncCrypto::newKeyData();
    constexpr std::size_t n = 16 * 40 + 7;
    const std::string sealed = smallSealed(key, n);
    // With 41 chunks, 0 hits the first chunk, 1 and 7 hit chunks in the middle, and 40 hits the
    // short last one.
    for (const std::size_t failAt : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{40}}) {
        for (const bool inWrite : {true, false}) {
            SCOPED_TRACE(std::to_string(failAt) + (inWrite ? " write" : " read"));
            std::string written;
            // Each counter moves in its own mode only, because && stops before the increment in
            // the other.
            std::size_t writes = 0, reads = 0;
            std::string_view rest = sealed;
            // Reads are counted from 0 with the header as read 0, so chunk failAt is read number
            // failAt + 1: for failAt 7 the ninth call throws.
            const ByteReader reader = [&](std::string& out, std::size_t count) {
                // The header is read first, then one chunk at a time.
                if (!inWrite && reads++ == failAt + 1) throw std::runtime_error("read failed");
                out.assign(rest.substr(0, count));
                rest.remove_prefix(out.size());
            };
            const ByteWriter writer = [&](std::string_view block) {
                if (inWrite && writes++ == failAt) throw std::runtime_error("disk full");
                written.append(block);
            };
            try {
                SyncCrypto::openAudio(reader, writer, key, kId, kSmallChunk);
                ADD_FAILURE() << "opened";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), inWrite ? "disk full" : "read failed");
            }
            EXPECT_EQ(written.size() % kSmallChunk, 0u);
            // After a failed read this is just an upper bound, since chunks read earlier may not
            // have been written yet. For failAt 7 at most 7 * 16 = 112 bytes may be out.
            EXPECT_LE(written.size(), failAt * kSmallChunk);
            EXPECT_EQ(written, pattern(n).substr(0, written.size()));
            // A failed write gives an exact count: blocks are written in order, so precisely the
            // failAt blocks before it got through.
            if (inWrite) EXPECT_EQ(written.size(), failAt * kSmallChunk);
        }
    }
}

TEST(SyncCryptoAudio, ShortReadEndsTheStream) {
    const SecretBytes key = SyncCrypto::newKeyData();
    int calls = 0;
    std::string sealed;
    // The first call returns 5 bytes, fewer than were asked for, and that alone marks the end. A
    // reader must therefore fill the whole count until its data runs out; a short block in
    // mid-stream would silently end the recording there.
    SyncCrypto::sealAudioStream(
        [&](std::string& out, std::size_t) { out = ++calls == 1 ? "short" : "more that is never read"; },
        [&](std::string_view block) { sealed.append(block); }, key, kId);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(SyncCrypto::openAudio(sealed, key, kId), "short");
    // Fresh salt and nonce prefix every time.
    EXPECT_NE(SyncCrypto::sealAudio("x", key, kId).substr(0, 43), SyncCrypto::sealAudio("x", key, kId).substr(0, 43));
}

TEST(SyncCryptoAudio, FilesRoundTripReplaceAndLeaveNothingOnFailure) {
    test::TempDir dir;
    const SecretBytes key = SyncCrypto::newKeyData();
    // Two full default chunks and 3 bytes, so the file forms have to handle several chunks and a
    // short last one.
    const std::string plain = pattern((2 << 20) + 3);
    test::writeFile(dir / "a.m4a", plain);
    test::writeFile(dir / "a.nsa", "an older file in the way");
    SyncCrypto::sealAudioFile(dir / "a.m4a", dir / "a.nsa", key, kId);
    EXPECT_EQ(test::readFile(dir / "a.nsa").size(), SyncCrypto::sealedAudioLength(plain.size()));
    struct stat st{};
    ASSERT_EQ(::stat((dir / "a.nsa").c_str(), &st), 0);
    // The sealed file must be readable and writable by its owner alone, even though it replaced a
    // file written beforehand with other content.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(SyncCrypto::isSealedAudio(dir / "a.nsa"));
    SyncCrypto::openAudioFile(dir / "a.nsa", dir / "b.m4a", key, kId);
    EXPECT_EQ(test::readFile(dir / "b.m4a"), plain);

    // A failed opening removes its destination, including what was there before.
    EXPECT_EQ(failureOf([&] { SyncCrypto::openAudioFile(dir / "a.nsa", dir / "b.m4a", key, kOtherId); }),
              Failure::cannotOpen);
    EXPECT_FALSE(std::filesystem::exists(dir / "b.m4a"));
    // A source that cannot be read gives the general Error, and the destination must not be left
    // behind as an empty or partial file.
    EXPECT_THROW(SyncCrypto::sealAudioFile(dir / "missing", dir / "c.nsa", key, kId), Error);
    EXPECT_FALSE(std::filesystem::exists(dir / "c.nsa"));
}

TEST(SyncCryptoAudio, IsSealedAudioLooksAtTheMagicOnly) {
    test::TempDir dir;
    test::writeFile(dir / "short", "NSA");
    test::writeFile(dir / "plain.m4a", pattern(100));
    // Just the four magic bytes, with no header or chunk after them. The answer is still true, so
    // it does not promise that the file can be opened.
    test::writeFile(dir / "sealed", "NSA1");
    EXPECT_FALSE(SyncCrypto::isSealedAudio(dir / "short"));
    EXPECT_FALSE(SyncCrypto::isSealedAudio(dir / "plain.m4a"));
    // A missing path and a directory answer false instead of throwing, so callers may ask about a
    // path without checking it first.
    EXPECT_FALSE(SyncCrypto::isSealedAudio(dir / "missing"));
    EXPECT_FALSE(SyncCrypto::isSealedAudio(dir.path()));
    EXPECT_TRUE(SyncCrypto::isSealedAudio(dir / "sealed"));
}

// ---- Pairing ----

TEST(SyncCryptoPairing, SafetyCodeKeepsLeadingZerosAndDependsOnRoles) {
    const std::regex shape("[0-9]{3} [0-9]{3}");
    bool sawLeadingZero = false;
    // If the digits are spread evenly, about one code in ten starts with 0, so 400 different
    // nonces are ample to meet one. A number printed without padding would fail the shape check as
    // soon as it came out short.
    for (int i = 0; i < 400 && !sawLeadingZero; ++i) {
        const std::string code = SyncCrypto::safetyCode(std::string(32, 'a'), std::to_string(i), std::string(32, 'b'), "n");
        ASSERT_TRUE(std::regex_match(code, shape)) << code;
        sawLeadingZero = code[0] == '0';
    }
    EXPECT_TRUE(sawLeadingZero);
    const std::string a(32, 'a'), b(32, 'b');
    // The same two key and nonce pairs in the other order must give another code, so both sides
    // have to agree on who comes first.
    EXPECT_NE(SyncCrypto::safetyCode(a, "na", b, "nb"), SyncCrypto::safetyCode(b, "nb", a, "na"));
    // Each of these two lines changes one input, which shows that the commitment covers the nonce
    // as well as the key.
    EXPECT_NE(SyncCrypto::commitment(a, "na"), SyncCrypto::commitment(a, "nb"));
    EXPECT_NE(SyncCrypto::commitment(a, "na"), SyncCrypto::commitment(b, "na"));
}

TEST(SyncCryptoPairing, PackageOpensOnlyForItsDeviceFromItsApprover) {
    const SecretBytes libraryKey = SyncCrypto::newKeyData();
    const auto approver = X25519PrivateKey::generate();
    const auto device = X25519PrivateKey::generate();
    const auto stranger = X25519PrivateKey::generate();
    const std::string package = SyncCrypto::sealKeyPackage(libraryKey, approver, device.publicKey(), kId);
    // 4 bytes of magic, a 32-byte ephemeral public key, a 12-byte nonce, the 32-byte sealed key
    // and a 16-byte tag make 96.
    ASSERT_EQ(package.size(), 96u);
    EXPECT_EQ(SyncCrypto::openKeyPackage(package, device, approver.publicKey(), kId), libraryKey);

    const std::string again = SyncCrypto::sealKeyPackage(libraryKey, approver, device.publicKey(), kId);
    // Compared from byte 4 because the magic is the same in both; the ephemeral key and nonce
    // behind it are new for each package.
    EXPECT_NE(again.substr(4), package.substr(4));
    EXPECT_EQ(SyncCrypto::openKeyPackage(again, device, approver.publicKey(), kId), libraryKey);

    const std::string zero(32, '\0');
    // Each case holds a call instead of bytes because some fail while opening and others while
    // sealing. Wrong sizes and magic give malformedPackage, a wrong party or altered bytes give
    // cannotOpen, and a zero public key has a failure of its own. Byte 60 lies in the sealed key,
    // which starts at 48, and substr(36) leaves out the magic and the ephemeral key.
    const struct {
        const char* name;
        std::function<void()> run;
        Failure expected;
    } cases[] = {
        {"95 bytes", [&] { SyncCrypto::openKeyPackage(package.substr(0, 95), device, approver.publicKey(), kId); },
         Failure::malformedPackage},
        {"97 bytes", [&] { SyncCrypto::openKeyPackage(package + 'x', device, approver.publicKey(), kId); },
         Failure::malformedPackage},
        {"wrong magic", [&] { SyncCrypto::openKeyPackage("NSP2" + package.substr(4), device, approver.publicKey(), kId); },
         Failure::malformedPackage},
        {"approver key of 31 bytes",
         [&] { SyncCrypto::openKeyPackage(package, device, approver.publicKey().substr(1), kId); },
         Failure::malformedPackage},
        {"another approver", [&] { SyncCrypto::openKeyPackage(package, device, stranger.publicKey(), kId); },
         Failure::cannotOpen},
        {"another device id", [&] { SyncCrypto::openKeyPackage(package, device, approver.publicKey(), kOtherId); },
         Failure::cannotOpen},
        {"another device", [&] { SyncCrypto::openKeyPackage(package, stranger, approver.publicKey(), kId); },
         Failure::cannotOpen},
        {"altered ciphertext",
         [&] { SyncCrypto::openKeyPackage(flipBit(package, 60 * 8), device, approver.publicKey(), kId); },
         Failure::cannotOpen},
        {"zero approver key on opening", [&] { SyncCrypto::openKeyPackage(package, device, zero, kId); },
         Failure::unsafePublicKey},
        {"zero ephemeral key on opening",
         [&] { SyncCrypto::openKeyPackage("NSP1" + zero + package.substr(36), device, approver.publicKey(), kId); },
         Failure::unsafePublicKey},
        {"zero device key on sealing", [&] { SyncCrypto::sealKeyPackage(libraryKey, approver, zero, kId); },
         Failure::unsafePublicKey},
        {"device key of 33 bytes on sealing",
         [&] { SyncCrypto::sealKeyPackage(libraryKey, approver, device.publicKey() + 'x', kId); },
         Failure::malformedPackage},
    };
    for (const auto& c : cases) EXPECT_EQ(failureOf(c.run), c.expected) << c.name;
}

// ---- Recovery key ----

std::string replaced(std::string text, char from, char to) {
    std::replace(text.begin(), text.end(), from, to);
    return text;
}

TEST(SyncCryptoRecovery, TextShape) {
    // The alphabet leaves out I, L, O and U. Fourteen groups of four make 56 characters of 5 bits,
    // 280 bits in all, which is 24 more than the 256-bit key takes.
    const std::regex shape("([0-9A-HJKMNP-TV-Z]{4}-){13}[0-9A-HJKMNP-TV-Z]{4}");
    for (int i = 0; i < 20; ++i) {
        const std::string text = SyncCrypto::recoveryKeyText(SyncCrypto::newKeyData());
        EXPECT_TRUE(std::regex_match(text, shape)) << text;
    }
}

TEST(SyncCryptoRecovery, LenientFormsReadBack) {
    // A key whose text holds both "0" and "1", so the look-alike letters are tried.
    SecretBytes key;
    std::string text;
    // Draws keys until the text holds both digits. Without them the replacements below would
    // change nothing and the look-alike forms would equal the plain text.
    do {
        key = SyncCrypto::newKeyData();
        text = SyncCrypto::recoveryKeyText(key);
    } while (text.find('0') == std::string::npos || text.find('1') == std::string::npos);
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string lines = text;
    // The dashes stand at 4, 9, 14 and so on up to 64, so a step of 10 turns every second one into
    // a line break and leaves both separators mixed in one text.
    for (std::size_t i = 4; i < lines.size(); i += 10) lines[i] = '\n';
    const std::string forms[] = {
        text,
        lower,
        replaced(text, '-', ' '),
        [&] { std::string s = text; s.erase(std::remove(s.begin(), s.end(), '-'), s.end()); return s; }(),
        lines,
        " \t" + text + "\r\n",
        replaced(replaced(text, '0', 'O'), '1', 'I'),
        replaced(replaced(text, '0', 'o'), '1', 'l'),
        replaced(text, '1', 'L'),
        replaced(text, '1', 'i'),
        "\xC2\xA0" + text + "\xE2\x80\x83", // a no-break space and an em space
    };
    for (const auto& form : forms) EXPECT_EQ(SyncCrypto::parseRecoveryKey(form), key) << form;
}

TEST(SyncCryptoRecovery, MalformedAndMistypedAreToldApart) {
    const SecretBytes key = SyncCrypto::newKeyData();
    const std::string text = SyncCrypto::recoveryKeyText(key);
    std::string compact = text;
    compact.erase(std::remove(compact.begin(), compact.end(), '-'), compact.end());
    // Malformed means the wrong number of characters or one outside the alphabet. The last two
    // entries are 56 bytes long, Zhe taking two of them, so a count of bytes alone would let them
    // through.
    const std::pair<const char*, std::string> malformed[] = {
        {"U", "U" + compact.substr(1)},
        {"55", compact.substr(1)},
        {"57", compact + "0"},
        {"empty", ""},
        {"separators only", "- -  -\n"},
        {"punctuation", compact.substr(0, 55) + "."},
        {"another script", compact.substr(0, 54) + "\xD0\x96"}, // Cyrillic Zhe
    };
    for (const auto& [name, form] : malformed)
        EXPECT_EQ(failureOf([&] { SyncCrypto::parseRecoveryKey(form); }), Failure::malformedRecoveryKey) << name;
    const std::string alphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
    for (std::size_t i = 0; i < compact.size(); ++i) {
        std::string typo = compact;
        // The shift 1 + i % 31 runs from 1 to 31 and is never a multiple of 32, so the character
        // really changes while staying in the alphabet: a '0' at i = 0 becomes '1', at i = 30 it
        // becomes 'Z'. The text keeps a valid shape and must be refused as mistyped.
        typo[i] = alphabet[(alphabet.find(typo[i]) + 1 + i % 31) % 32];
        ASSERT_EQ(failureOf([&] { SyncCrypto::parseRecoveryKey(typo); }), Failure::recoveryKeyMistyped) << i;
    }
}

TEST(SyncCryptoRecovery, DocumentReadsAnyBytes) {
    test::TempDir dir;
    test::writeFile(dir / "key.txt", "Key: \xff\xfe ABCD\n");
    // Neither 0xff nor 0xfe can occur in UTF-8. Each becomes a replacement character of its own,
    // three bytes long, and the readable text around them is kept.
    EXPECT_EQ(RecoveryKeyDocument::read(dir / "key.txt").text, "Key: \xEF\xBF\xBD\xEF\xBF\xBD ABCD\n");
    test::writeFile(dir / "empty.txt", "");
    EXPECT_EQ(RecoveryKeyDocument::read(dir / "empty.txt").text, "");
}

TEST(SyncCryptoRecovery, Base32EncoderFillsTheLastCharacter) {
    EXPECT_EQ(crockfordBase32Encode(""), "");
    // The eight bits split into 11111, which is Z, and 111, which is filled with zeros to 11100 =
    // 28, which is W.
    EXPECT_EQ(crockfordBase32Encode("\xff"), "ZW");
    EXPECT_EQ(crockfordBase32Encode(std::string(5, '\0')), "00000000");
}

// ---- Share links ----

TEST(SyncCryptoShare, EnvelopeOpensOnlyWithItsSecret) {
    const SecretBytes secret = SyncCrypto::newKeyData();
    const std::string empty = SyncCrypto::sealShare("", secret);
    EXPECT_EQ(empty.size(), 32u);
    EXPECT_EQ(SyncCrypto::openShare(empty, secret), "");
    EXPECT_EQ(failureOf([&] { SyncCrypto::openShare(empty, SyncCrypto::newKeyData()); }), Failure::cannotOpen);
    EXPECT_EQ(failureOf([&] { SyncCrypto::openShare(empty.substr(0, 31), secret); }), Failure::malformedEnvelope);
    // Sealed with the same secret and also 32 bytes long, so neither the key nor the length can be
    // the reason for refusing it; the two envelope kinds differ in their magic.
    const std::string item = SyncCrypto::sealItem("", SyncKind::library, kId, secret);
    EXPECT_EQ(failureOf([&] { SyncCrypto::openShare(item, secret); }), Failure::malformedEnvelope);
}

TEST(SyncCryptoShare, LinkTakesOnlyAValidTokenFromTheService) {
    const SecretBytes secret = SyncCrypto::newKeyData();
    const std::string encoded = SyncCrypto::base64URL(secret.view());
    // 32 bytes are 256 bits, which need 43 characters of 6 bits when the padding is left out.
    EXPECT_EQ(encoded.size(), 43u);
    EXPECT_EQ(encoded.find_first_of("=+/"), std::string::npos);

    const std::string token = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ-_01234";
    ASSERT_EQ(token.size(), 43u);
    // Just the fragment of the service's link is used. Its host and path are replaced by
    // sharePageAddress, so the service cannot choose the page that receives the secret.
    EXPECT_EQ(SyncCrypto::shareURL("https://evil.example/anything#" + token, secret),
              std::string(SyncCrypto::sharePageAddress) + "#" + token + "." + encoded);
    // Near misses in length or alphabet. In the last one a second '#' replaces a character: split
    // at the first '#', the token holds a forbidden character; split at the second, it has just 22
    // characters, so it is refused either way.
    const std::string refused[] = {
        "https://nembit.app/share/" + token,        // no fragment
        "https://nembit.app/share#" + token.substr(1), // 42
        "https://nembit.app/share#" + token + "x",  // 44
        "https://nembit.app/share#" + token.substr(1) + "=",
        "https://nembit.app/share#" + token.substr(1) + "+",
        "https://nembit.app/share#" + token.substr(1) + "/",
        "https://nembit.app/share#" + token.substr(1) + " ",
        "https://nembit.app/share#" + token.substr(2) + "\xC3\xA9", // é: 43 bytes, not 43 characters
        "https://nembit.app/share#" + token.substr(0, 20) + "#" + token.substr(21),
    };
    for (const auto& link : refused)
        EXPECT_EQ(failureOf([&] { SyncCrypto::shareURL(link, secret); }), Failure::malformedEnvelope) << link;
}

} // namespace
} // namespace nembit
