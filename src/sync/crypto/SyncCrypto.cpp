/*
 * Seals and opens everything sync encrypts, using AES-GCM under keys that HKDF derives from a
 * library key, a share link's secret or a pair of key agreements. Items, shares and key packages
 * pass through one envelope layout, into which a key package also inserts an ephemeral public key.
 * Audio is a clear header followed by chunks whose nonces carry their position and whether they
 * end the stream. Whole strings are handled on the caller's thread, while a sealed stream of
 * several chunks is opened by worker threads that write in order. Keys, nonces and associated data
 * are recomputed from the same labels and ids on both sides, so a change to a label, an order or a
 * layout leaves earlier sealed data unopenable.
 */
#include "sync/crypto/SyncCrypto.h"

#include "base/Base64.h"
#include "base/Hex.h"
#include "platform/crypto/AesGcm.h"
#include "platform/crypto/CryptoError.h"
#include "platform/crypto/Hkdf.h"
#include "platform/crypto/Hmac.h"
#include "platform/crypto/SecureRandom.h"
#include "platform/crypto/Sha256.h"
#include "platform/crypto/X25519.h"
#include "sync/crypto/SyncLabels.h"

#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <fstream>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <thread>
#include <vector>

namespace nembit {

namespace {

constexpr std::string_view kItemMagic = "NSY1";
constexpr std::string_view kPackageMagic = "NSP1";
constexpr std::string_view kShareMagic = "NSH1";
// What sealing adds to the plaintext, and so the smallest size an envelope can have: one of
// exactly this size holds an empty plaintext.
constexpr std::size_t kEnvelopeOverhead = 4 + SyncCrypto::kNonceSize + SyncCrypto::kTagSize;
// A character's position is its five-bit value, so the order is part of the written format. I, L,
// O and U are absent; parseRecoveryKey reads the first three as digits.
constexpr std::string_view kRecoveryAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr std::size_t kRecoveryCheckSize = 3;
// 32 key bytes and 3 check bytes are 280 bits, which is exactly 56 characters of five bits with
// none left over.
constexpr std::size_t kRecoveryCharacters = 56;
constexpr std::size_t kShareTokenLength = 43;

// There is no default case, so a compiler that checks switches over enums can point out a new
// failure without a sentence; until it has one, it gets the general sentence at the end.
const char* sentenceOf(SyncCrypto::Failure failure) {
    switch (failure) {
    case SyncCrypto::Failure::malformedEnvelope: return "The sealed bytes are not an envelope of the expected kind.";
    case SyncCrypto::Failure::cannotOpen: return "The sealed bytes do not open with this key.";
    case SyncCrypto::Failure::malformedRecoveryKey: return "The recovery key is not written as a recovery key.";
    case SyncCrypto::Failure::recoveryKeyMistyped: return "The recovery key's check does not match.";
    case SyncCrypto::Failure::malformedPackage: return "The key package or a public key is malformed.";
    case SyncCrypto::Failure::unsafePublicKey: return "A public key gave an unsafe key agreement.";
    case SyncCrypto::Failure::damaged: return "The sealed audio ends early or was damaged.";
    }
    return "Sealing failed.";
}

[[noreturn]] void fail(SyncCrypto::Failure failure) { throw SyncCrypto::Error(failure); }

// A part of sealed audio that does not open. Once the key has opened a part
// before it, or opens it as a part that more would follow, the copy was cut
// short or damaged on its way; otherwise the key is not this audio's.
[[noreturn]] void failPart(const SecretBytes& key, std::string_view noncePrefix, std::uint32_t index, bool last,
                           std::string_view aad, std::string_view part, std::string& scratch) {
    // Parts are opened in order, so reaching a later one means that the key already opened the
    // first.
    if (index > 0) fail(SyncCrypto::Failure::damaged);
    // The part must hold at least a tag or this wraps; both callers check that before they come
    // here.
    const std::size_t n = part.size() - SyncCrypto::kTagSize;
    scratch.resize(n);
    // Take three chunks cut right after the first. The reader now sees chunk 0 as the last and
    // tries a nonce ending in 1, but it was sealed with one ending in 0. Opening it here with 0
    // succeeds, which proves the key right and the copy cut.
    if (last && AesGcm::openInto(key, SyncCrypto::chunkNonce(noncePrefix, 0, false), aad, part.substr(0, n),
                                 part.substr(n), scratch.data()))
        fail(SyncCrypto::Failure::damaged);
    fail(SyncCrypto::Failure::cannotOpen);
}

// The total is counted first, so the appends fill one allocation instead of growing the string
// step by step.
std::string concat(std::initializer_list<std::string_view> parts) {
    std::size_t size = 0;
    for (const auto p : parts) size += p.size();
    std::string out;
    out.reserve(size);
    for (const auto p : parts) out += p;
    return out;
}

// magic ‖ nonce ‖ ciphertext ‖ tag, the layout of items and share envelopes.
std::string sealEnvelope(std::string_view magic, const SecretBytes& key, std::string_view nonce, std::string_view aad,
                         std::string_view plaintext) {
    // The buffer is sized for a nonce of this length and the ciphertext starts right after it, so
    // a longer nonce would push the sealed bytes past the end.
    if (nonce.size() != SyncCrypto::kNonceSize) throw std::invalid_argument("A nonce has 12 bytes.");
    std::string out(kEnvelopeOverhead + plaintext.size(), '\0');
    std::memcpy(out.data(), magic.data(), 4);
    std::memcpy(out.data() + 4, nonce.data(), nonce.size());
    // The room left from here is the plaintext's length plus the tag, which is where openEnvelope
    // looks for both.
    AesGcm::sealInto(key, nonce, aad, plaintext, out.data() + 4 + nonce.size());
    return out;
}

std::string openEnvelope(std::string_view magic, const SecretBytes& key, std::string_view aad,
                         std::string_view envelope) {
    // The size is tested first because the offsets below subtract from it and would wrap on a
    // shorter input.
    if (envelope.size() < kEnvelopeOverhead || envelope.substr(0, 4) != magic)
        fail(SyncCrypto::Failure::malformedEnvelope);
    const std::string_view nonce = envelope.substr(4, SyncCrypto::kNonceSize);
    // 16 is the magic's 4 bytes and the nonce's 12. With a 16-byte tag, a 100-byte envelope has 68
    // bytes of ciphertext here.
    const std::string_view ciphertext = envelope.substr(16, envelope.size() - kEnvelopeOverhead);
    const std::string_view tag = envelope.substr(envelope.size() - SyncCrypto::kTagSize);
    std::string out(ciphertext.size(), '\0');
    // On failure the buffer is dropped with the exception, so bytes that did not authenticate
    // never reach the caller.
    if (!AesGcm::openInto(key, nonce, aad, ciphertext, tag, out.data())) fail(SyncCrypto::Failure::cannotOpen);
    return out;
}

} // namespace

SyncCrypto::Error::Error(Failure failure) : CaseError(failure, sentenceOf(failure)) {}

SecretBytes SyncCrypto::newKeyData() { return SecureRandom::secret(kKeySize); }

// ---- Sealed items ----------------------------------------------------------

SecretBytes SyncCrypto::itemKey(const SecretBytes& libraryKey, SyncKind kind, const Uuid& id) {
    // Each kind and id has a key of its own. The id goes in as lower-case text because HKDF works
    // on bytes: the same UUID in capitals would give another key.
    return Hkdf::sha256(libraryKey, "", concat({SyncLabels::item, toString(kind), " ", id.toLowerString()}), kKeySize);
}

std::string SyncCrypto::itemAAD(SyncKind kind, const Uuid& id) {
    // This text is not stored in the envelope; the opener rebuilds it from the kind and id it
    // expects, so an envelope moved to another item fails to open.
    return concat({SyncLabels::itemAAD, toString(kind), "/", id.toLowerString()});
}

std::string SyncCrypto::sealItem(std::string_view plaintext, SyncKind kind, const Uuid& id,
                                 const SecretBytes& libraryKey) {
    // The item's key is the same for each revision, so only a fresh nonce keeps two sealings
    // apart; GCM loses its protection when a nonce repeats under one key.
    return sealItem(plaintext, kind, id, libraryKey, SecureRandom::bytes(kNonceSize));
}

std::string SyncCrypto::sealItem(std::string_view plaintext, SyncKind kind, const Uuid& id,
                                 const SecretBytes& libraryKey, std::string_view nonce) {
    // With the nonce given by the caller, it must not have been used before for this item and
    // library key.
    return sealEnvelope(kItemMagic, itemKey(libraryKey, kind, id), nonce, itemAAD(kind, id), plaintext);
}

std::string SyncCrypto::openItem(std::string_view sealed, SyncKind kind, const Uuid& id,
                                 const SecretBytes& libraryKey) {
    return openEnvelope(kItemMagic, itemKey(libraryKey, kind, id), itemAAD(kind, id), sealed);
}

// ---- Sealed audio ----------------------------------------------------------

SecretBytes SyncCrypto::audioKey(const SecretBytes& libraryKey, const Uuid& recordingId, std::string_view salt) {
    // The salt is stored in the audio's header, so sealing the same recording again with a new
    // salt gives an unrelated key.
    return Hkdf::sha256(libraryKey, salt, concat({SyncLabels::audio, recordingId.toLowerString()}), kKeySize);
}

std::string SyncCrypto::audioAAD(const Uuid& recordingId) {
    return concat({SyncLabels::audioAAD, recordingId.toLowerString()});
}

// Lays out 7 prefix bytes, the index as 4 bytes with the highest first, and 1 byte for the last
// mark, 12 in all. Index 258 as the last chunk ends in 00 00 01 02 01. As position and end are
// part of the nonce, chunks that were swapped, dropped or cut off do not open.
std::string SyncCrypto::chunkNonce(std::string_view noncePrefix, std::uint32_t index, bool last) {
    std::string nonce(noncePrefix.substr(0, kAudioNoncePrefixSize));
    // A prefix that is too short is filled with zeros, so the index stays at its fixed place.
    nonce.resize(kAudioNoncePrefixSize, '\0');
    for (int shift = 24; shift >= 0; shift -= 8) nonce += static_cast<char>(index >> shift & 0xff);
    nonce += static_cast<char>(last ? 1 : 0);
    return nonce;
}

std::uint64_t SyncCrypto::sealedAudioLength(std::uint64_t plaintextLength, std::size_t chunkSize) {
    // Rounds up, and empty audio still has one chunk that is only a tag. With chunks of 10, 25
    // bytes make 3 chunks and 20 bytes make 2, without an empty one at the end.
    const std::uint64_t chunks = plaintextLength == 0 ? 1 : (plaintextLength + chunkSize - 1) / chunkSize;
    return kAudioHeaderSize + plaintextLength + kTagSize * chunks;
}

void SyncCrypto::sealAudioStream(const ByteReader& reader, const ByteWriter& writer, const SecretBytes& libraryKey,
                                 const Uuid& recordingId) {
    // Salt and prefix are drawn anew for each sealing, so chunk numbers can start at 0 every time
    // without repeating a nonce under the same key.
    sealAudioStream(reader, writer, libraryKey, recordingId, SecureRandom::bytes(kAudioSaltSize),
                    SecureRandom::bytes(kAudioNoncePrefixSize), kAudioChunkSize);
}

void SyncCrypto::sealAudioStream(const ByteReader& reader, const ByteWriter& writer, const SecretBytes& libraryKey,
                                 const Uuid& recordingId, std::string_view salt, std::string_view noncePrefix,
                                 std::size_t chunkSize) {
    // Checked before anything is written, because the opener finds salt, prefix and first chunk at
    // fixed offsets.
    if (salt.size() != kAudioSaltSize || noncePrefix.size() != kAudioNoncePrefixSize || chunkSize == 0)
        throw std::invalid_argument("Sealed audio needs a 32-byte salt, a 7-byte nonce prefix and a chunk size.");
    const SecretBytes key = audioKey(libraryKey, recordingId, salt);
    const std::string aad = audioAAD(recordingId);
    // The header goes out in the clear: the opener needs the salt to derive the key and the prefix
    // to build the nonces.
    writer(concat({kAudioMagic, salt, noncePrefix}));
    std::string current, ahead, sealed;
    reader(current, chunkSize);
    for (std::uint32_t index = 0;; ++index) {
        bool last = true;
        // The last mark belongs to the nonce, so it must be known before sealing. A short chunk is
        // the end already, as the reader returns fewer bytes only there; a full one needs a look
        // ahead. With chunks of 10, 20 bytes give a second chunk that is full and still last,
        // since nothing follows it.
        if (current.size() == chunkSize) {
            reader(ahead, chunkSize);
            last = ahead.empty();
        }
        sealed.resize(current.size() + kTagSize);
        AesGcm::sealInto(key, chunkNonce(noncePrefix, index, last), aad, current, sealed.data());
        writer(sealed);
        if (last) return;
        // Stops before the 32-bit index wraps to 0, which would use the first chunk's nonce a
        // second time.
        if (index == std::numeric_limits<std::uint32_t>::max()) fail(Failure::malformedEnvelope);
        // The chunk read ahead becomes the current one, and its old buffer is kept for the next
        // read.
        std::swap(current, ahead);
    }
}

namespace {

// Opens the chunks of a sealed stream on a few threads of its own, each writing its chunk in turn,
// while the caller reads the ones after them: on one thread, opening would cost about as much as
// reading and writing the file, and reading and writing one after the other leaves each idle half
// the time. Each chunk opens in place in its slot of a small ring.
class ChunkOpeners {
public:
    // Belongs to the reading thread until submit, then to the worker that takes it, until
    // waitUntilWritten has covered it. Its nonce must be set before it is handed over.
    struct Chunk {
        std::string bytes; // sealed, then opened in place: the plaintext, then the tag
        std::string nonce;
        bool opened = false;
    };
    // The most chunks held in memory at a time. At least two are needed, since the chunk ahead is
    // read while the current one is not yet submitted.
    static constexpr std::size_t kSlots = SyncCrypto::kAudioChunksHeldWhileOpening;

    // Keeps references to the key and the writer and a view of the associated data, so all three
    // must outlive this object.
    ChunkOpeners(const SecretBytes& key, std::string_view aad, const ByteWriter& writer)
        : key_(key), aad_(aad), writer_(writer) {}

    // If there were 4 slots, chunk 5 would use slot 1 after chunk 1, so chunk 1 must have been
    // written before the slot is filled again.
    Chunk& slot(std::size_t sequence) { return ring_[sequence % kSlots]; }
    // Opens on this thread: for a stream of one chunk, which has nothing to overlap with.
    void openHere(Chunk& chunk) const { open(chunk); }
    // Hands over the chunk in the next slot, to be opened and then written after the ones before it.
    void submit(Chunk& chunk) {
        // The threads start with the first submitted chunk, so a stream of a single chunk starts
        // none.
        if (workers_.empty()) {
            // Gives one to three workers and leaves a core for the reading caller. Eight cores
            // give 3; an unknown count is reported as 0 and gives 1.
            const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 2u, 4u) - 1;
            for (unsigned i = 0; i < threads; ++i)
                workers_.emplace_back([this](std::stop_token stop) { work(stop); });
        }
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(&chunk);
        }
        // Wakes everyone, because one condition variable serves workers waiting for a chunk,
        // workers waiting for their turn and the caller waiting for a slot. Waking a single thread
        // could pick one that cannot go on.
        changed_.notify_all();
    }
    // Waits until the chunks before `count` have been written, so that the slots they held can be
    // read into again, and passes on the failure that stopped the writing before them.
    void waitUntilWritten(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return written_ >= count || stopped_; });
        // Progress is looked at before failure: if the chunks asked for were written, an error in
        // a later chunk is left to a later wait.
        if (written_ >= count) return;
        if (error_) std::rethrow_exception(error_);
        // Writing stops only with an exception or a failure recorded, so without the first the
        // second is set.
        fail(*failure_);
    }

private:
    void open(Chunk& chunk) const {
        const std::size_t n = chunk.bytes.size() - SyncCrypto::kTagSize;
        // The view covers the same buffer that receives the result. The buffer keeps its length,
        // so whoever reads the plaintext has to leave out the tag at its end.
        const std::string_view sealed = chunk.bytes;
        chunk.opened = AesGcm::openInto(key_, chunk.nonce, aad_, sealed.substr(0, n), sealed.substr(n),
                                        chunk.bytes.data());
    }
    // Opens chunks as they come and writes each in its turn, from the thread that opened it while
    // its bytes are still near; the first that does not open or whose write fails stops the writing,
    // so that chunk and the ones after it are never written.
    void work(const std::stop_token& stop) {
        for (;;) {
            Chunk* chunk = nullptr;
            std::size_t sequence = 0;
            {
                std::unique_lock lock(mutex_);
                // The second test ends the thread even while chunks are still queued, as happens
                // when the caller leaves by an exception and the destructor asks the workers to
                // stop.
                if (!changed_.wait(lock, stop, [&] { return !queue_.empty(); }) || stop.stop_requested()) return;
                chunk = queue_.front();
                queue_.pop_front();
                // Numbered under the same lock as the removal from the queue, so the number equals
                // the chunk's position in the stream whichever worker takes it.
                sequence = taken_++;
            }
            // Runs without the lock; this is the work that the threads share out.
            open(*chunk);
            {
                std::unique_lock lock(mutex_);
                // Holds the chunk back until the ones before it are written. After a failure, or a
                // stop before its turn, the chunk is dropped unwritten and the loop goes round to
                // wait or end.
                if (!changed_.wait(lock, stop, [&] { return written_ == sequence || stopped_; }) || stopped_) continue;
            }
            std::optional<SyncCrypto::Failure> failure;
            std::exception_ptr error;
            // The first chunk here is never the last one, so only the key can fail it.
            if (!chunk->opened)
                failure = sequence == 0 ? SyncCrypto::Failure::cannotOpen : SyncCrypto::Failure::damaged;
            else {
                // An exception leaving a thread's function would end the program, so it is kept
                // here and thrown again on the caller's thread by waitUntilWritten. The writer
                // runs on worker threads without the lock, but never on two at once, since only
                // the chunk whose turn it is gets here.
                try {
                    writer_(std::string_view(chunk->bytes).substr(0, chunk->bytes.size() - SyncCrypto::kTagSize));
                } catch (...) {
                    error = std::current_exception();
                }
            }
            {
                std::lock_guard lock(mutex_);
                // The written count stays where it is, so the turn of the chunks after this one
                // never comes.
                if (failure || error) {
                    failure_ = failure;
                    error_ = error;
                    stopped_ = true;
                } else {
                    // Moves on only after the write has returned, because from then on the reader
                    // may fill this chunk's slot again.
                    written_ = sequence + 1;
                }
            }
            changed_.notify_all();
        }
    }

    const SecretBytes& key_;
    const std::string_view aad_;
    const ByteWriter& writer_;
    std::array<Chunk, kSlots> ring_;
    std::mutex mutex_;
    // The plain condition variable has no wait that takes a stop token; this kind does, so a
    // sleeping worker wakes when asked to stop.
    std::condition_variable_any changed_;
    std::deque<Chunk*> queue_;
    // Chunks taken by workers and chunks written out. Both change only under the mutex, as do the
    // queue and the stop and failure fields.
    std::size_t taken_ = 0, written_ = 0;
    bool stopped_ = false;
    std::optional<SyncCrypto::Failure> failure_;
    std::exception_ptr error_;
    std::vector<std::jthread> workers_; // last, so that they stop before what they use goes
};

} // namespace

// Plaintext reaches the writer chunk by chunk before the end of the stream is known to be whole,
// so after an exception the caller must discard what was written. Several chunks are written from
// other threads than the caller's.
void SyncCrypto::openAudio(const ByteReader& reader, const ByteWriter& writer, const SecretBytes& libraryKey,
                           const Uuid& recordingId, std::size_t chunkSize) {
    std::string header;
    reader(header, kAudioHeaderSize);
    if (header.size() < kAudioHeaderSize || std::string_view(header).substr(0, 4) != kAudioMagic)
        fail(Failure::malformedEnvelope);
    const std::string_view salt = std::string_view(header).substr(4, kAudioSaltSize);
    // A view into the header, used for each chunk's nonce, so the header must stay unchanged until
    // the end.
    const std::string_view noncePrefix = std::string_view(header).substr(4 + kAudioSaltSize, kAudioNoncePrefixSize);
    const SecretBytes key = audioKey(libraryKey, recordingId, salt);
    const std::string aad = audioAAD(recordingId);
    // The chunk size must be the one used for sealing: it is not in the header, and another value
    // would cut the stream at the wrong places.
    const std::size_t sealedChunk = chunkSize + kTagSize;
    // Declared after the key and the associated data, so on any way out its threads are joined
    // before those are destroyed.
    ChunkOpeners openers(key, aad, writer);
    // Chunk k sits in slot k until it is written; `submitted` chunks have gone to be opened.
    std::size_t submitted = 0;
    ChunkOpeners::Chunk* current = &openers.slot(0);
    reader(current->bytes, sealedChunk);
    for (std::uint32_t index = 0;; ++index) {
        // Either nothing follows the header or the stream breaks off inside a tag.
        if (current->bytes.size() < kTagSize) {
            // What came before may not open at all, which says more than the cut.
            openers.waitUntilWritten(submitted);
            fail(Failure::damaged);
        }
        bool last = true;
        ChunkOpeners::Chunk* ahead = nullptr;
        if (current->bytes.size() == sealedChunk) {
            // The chunk ahead takes the slot of the one written `kSlots` chunks before it.
            if (submitted + 1 >= ChunkOpeners::kSlots) openers.waitUntilWritten(submitted + 2 - ChunkOpeners::kSlots);
            // With 4 slots and 3 chunks submitted, the chunk ahead is number 4 and needs slot 0,
            // so the wait above is for 3 + 2 - 4 = 1 chunk written.
            ahead = &openers.slot(submitted + 1);
            reader(ahead->bytes, sealedChunk);
            last = ahead->bytes.empty();
        }
        current->nonce = chunkNonce(noncePrefix, index, last);
        if (last && submitted == 0) {
            // Opening in place spends the sealed bytes; keep them to tell a cut copy from another key.
            const std::string sealed = current->bytes;
            openers.openHere(*current);
            if (!current->opened) {
                // Never returns: with index 0 and the last mark set, it tries the chunk as one
                // that more would follow and throws the failure that fits.
                std::string scratch;
                failPart(key, noncePrefix, index, last, aad, sealed, scratch);
            }
            writer(std::string_view(current->bytes).substr(0, current->bytes.size() - kTagSize));
            return;
        }
        openers.submit(*current);
        ++submitted;
        if (last) break;
        // Leaves with chunks possibly still queued; the openers' destructor stops the workers.
        if (index == std::numeric_limits<std::uint32_t>::max()) fail(Failure::cannotOpen);
        current = ahead;
    }
    // Without this wait the function would return while chunks were still unwritten, and a failure
    // in the last ones would be lost.
    openers.waitUntilWritten(submitted);
}

std::string SyncCrypto::sealAudio(std::string_view plaintext, const SecretBytes& libraryKey,
                                  const Uuid& recordingId) {
    return sealAudio(plaintext, libraryKey, recordingId, SecureRandom::bytes(kAudioSaltSize),
                     SecureRandom::bytes(kAudioNoncePrefixSize), kAudioChunkSize);
}

std::string SyncCrypto::sealAudio(std::string_view plaintext, const SecretBytes& libraryKey, const Uuid& recordingId,
                                  std::string_view salt, std::string_view noncePrefix, std::size_t chunkSize) {
    // A chunk size of zero would also divide by zero in the counts below.
    if (salt.size() != kAudioSaltSize || noncePrefix.size() != kAudioNoncePrefixSize || chunkSize == 0)
        throw std::invalid_argument("Sealed audio needs a 32-byte salt, a 7-byte nonce prefix and a chunk size.");
    const SecretBytes key = audioKey(libraryKey, recordingId, salt);
    const std::string aad = audioAAD(recordingId);
    // Each chunk is sealed from the source straight into its place in the
    // result: the same bytes as the stream, without copying either side.
    std::string out(sealedAudioLength(plaintext.size(), chunkSize), '\0');
    std::size_t at = 0;
    for (std::string_view part : {kAudioMagic, salt, noncePrefix}) {
        std::memcpy(out.data() + at, part.data(), part.size());
        at += part.size();
    }
    // The same count that sealedAudioLength used to size the result, so the chunks fill it
    // exactly.
    const std::size_t chunks = plaintext.empty() ? 1 : (plaintext.size() + chunkSize - 1) / chunkSize;
    // The highest index must fit the nonce's 32 bits; the cast below would otherwise cut it and
    // repeat nonces.
    if (chunks - 1 > std::numeric_limits<std::uint32_t>::max()) fail(Failure::malformedEnvelope);
    for (std::size_t index = 0; index < chunks; ++index) {
        const std::string_view chunk = plaintext.substr(std::min(plaintext.size(), index * chunkSize), chunkSize);
        AesGcm::sealInto(key, chunkNonce(noncePrefix, std::uint32_t(index), index + 1 == chunks), aad, chunk,
                         out.data() + at);
        at += chunk.size() + kTagSize;
    }
    return out;
}

std::string SyncCrypto::openAudio(std::string_view sealed, const SecretBytes& libraryKey, const Uuid& recordingId,
                                  std::size_t chunkSize) {
    if (sealed.size() < kAudioHeaderSize || sealed.substr(0, 4) != kAudioMagic) fail(Failure::malformedEnvelope);
    const std::string_view salt = sealed.substr(4, kAudioSaltSize);
    const std::string_view noncePrefix = sealed.substr(4 + kAudioSaltSize, kAudioNoncePrefixSize);
    const SecretBytes key = audioKey(libraryKey, recordingId, salt);
    const std::string aad = audioAAD(recordingId);
    // Chunks are opened in place, in the order and with the last-chunk mark
    // the stream reader gives them.
    const std::string_view body = sealed.substr(kAudioHeaderSize);
    const std::size_t sealedChunk = chunkSize + kTagSize;
    // With chunks of 10 and a 16-byte tag, a sealed chunk has 26 bytes. A body of 73 bytes is 26 +
    // 26 + 21, so 3 chunks and 73 - 48 = 25 bytes of plaintext. An empty body counts as one chunk
    // and is refused by the tag test below.
    const std::size_t chunks = body.empty() ? 1 : (body.size() + sealedChunk - 1) / sealedChunk;
    if (chunks - 1 > std::numeric_limits<std::uint32_t>::max()) fail(Failure::cannotOpen);
    // A last chunk shorter than its tag would leave no room for the ones before it.
    if (body.size() - (chunks - 1) * sealedChunk < kTagSize) fail(Failure::damaged);
    std::string out(body.size() - chunks * kTagSize, '\0');
    std::size_t written = 0;
    for (std::size_t index = 0; index < chunks; ++index) {
        const std::string_view chunk = body.substr(index * sealedChunk, sealedChunk);
        const std::size_t n = chunk.size() - kTagSize;
        const bool last = index + 1 == chunks;
        if (!AesGcm::openInto(key, chunkNonce(noncePrefix, std::uint32_t(index), last), aad, chunk.substr(0, n),
                              chunk.substr(n), out.data() + written)) {
            // The second attempt writes into a spare buffer; the sealed chunk itself is still
            // intact, since this function opens into a separate result.
            std::string spare(n, '\0');
            failPart(key, noncePrefix, std::uint32_t(index), last, aad, chunk, spare);
        }
        written += n;
    }
    return out;
}

void SyncCrypto::sealAudioFile(const std::filesystem::path& source, const std::filesystem::path& destination,
                               const SecretBytes& libraryKey, const Uuid& recordingId) {
    rewriteFileThroughHandles(source, destination, [&](const ByteReader& reader, const ByteWriter& writer) {
        sealAudioStream(reader, writer, libraryKey, recordingId);
    });
}

void SyncCrypto::openAudioFile(const std::filesystem::path& sealed, const std::filesystem::path& destination,
                               const SecretBytes& libraryKey, const Uuid& recordingId) {
    // A damaged end shows only after earlier chunks are in the destination. The exception passes
    // through the rewrite, which removes that file, so no partial audio stays behind.
    rewriteFileThroughHandles(sealed, destination, [&](const ByteReader& reader, const ByteWriter& writer) {
        openAudio(reader, writer, libraryKey, recordingId, kAudioChunkSize);
    });
}

bool SyncCrypto::isSealedAudio(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    char magic[4];
    // Looks at the magic alone: a file that is missing or shorter than 4 bytes gives false, and
    // true does not mean that the audio will open.
    return in && in.read(magic, sizeof magic) && std::string_view(magic, sizeof magic) == kAudioMagic;
}

// ---- Pairing ---------------------------------------------------------------

std::string SyncCrypto::commitment(std::string_view publicKey, std::string_view nonce) {
    // Binds a device to its key and nonce before it reveals them: the other side later hashes what
    // was revealed, in this order, and compares.
    return Sha256().update(SyncLabels::commitment).update(publicKey).update(nonce).finish();
}

std::string SyncCrypto::safetyCode(std::string_view newDevicePublicKey, std::string_view newDeviceNonce,
                                   std::string_view approverPublicKey, std::string_view approverNonce) {
    // Both devices must pass the new device's values first and the approver's second, whichever of
    // the two they are, or their codes differ.
    const std::string digest = Sha256()
                                   .update(SyncLabels::safetyCode)
                                   .update(newDevicePublicKey)
                                   .update(newDeviceNonce)
                                   .update(approverPublicKey)
                                   .update(approverNonce)
                                   .finish();
    std::uint64_t value = 0;
    // Reads the first 8 digest bytes as a number with the highest byte first. The cast keeps bytes
    // above 127 from being sign-extended into the bits already gathered.
    for (int i = 0; i < 8; ++i) value = value << 8 | static_cast<unsigned char>(digest[i]);
    const auto code = static_cast<unsigned>(value % 1000000);
    char text[8];
    // Leading zeros are kept: 42007 becomes "042 007". The seven characters and the terminator
    // fill the buffer exactly.
    std::snprintf(text, sizeof text, "%03u %03u", code / 1000, code % 1000);
    return text;
}

SecretBytes SyncCrypto::sharedSecret(const X25519PrivateKey& privateKey, std::string_view peerPublicKey) {
    try {
        return privateKey.agree(peerPublicKey);
    } catch (const CryptoError& e) {
        // Turns the platform's key failures into this class's own, so callers handle one error
        // type; anything else passes on unchanged.
        if (e.which() == CryptoFailure::invalidKey) fail(Failure::malformedPackage);
        if (e.which() == CryptoFailure::unsafeAgreement) fail(Failure::unsafePublicKey);
        throw;
    }
}

std::string SyncCrypto::pairingAAD(const Uuid& deviceId) {
    return concat({SyncLabels::pairingAAD, deviceId.toLowerString()});
}

namespace {

SecretBytes packageKey(const SecretBytes& first, const SecretBytes& second, std::string_view ephemeralPublicKey,
                       std::string_view approverPublicKey, std::string_view newDevicePublicKey, const Uuid& deviceId) {
    // Both agreements enter the key, so neither the ephemeral nor the approver's secret is enough
    // alone. Their order, and that of the public keys in the salt, must be the same when sealing
    // and opening.
    const SecretBytes inputKey(concat({first.view(), second.view()}));
    return Hkdf::sha256(inputKey, concat({ephemeralPublicKey, approverPublicKey, newDevicePublicKey}),
                        concat({SyncLabels::pairing, deviceId.toLowerString()}), SyncCrypto::kKeySize);
}

} // namespace

std::string SyncCrypto::sealKeyPackage(const SecretBytes& libraryKey, const X25519PrivateKey& approverKey,
                                       std::string_view newDevicePublicKey, const Uuid& newDeviceId) {
    // A new ephemeral key for each package makes the derived key new too, even between the same
    // two devices.
    return sealKeyPackage(libraryKey, approverKey, newDevicePublicKey, newDeviceId, X25519PrivateKey::generate(),
                          SecureRandom::bytes(kNonceSize));
}

std::string SyncCrypto::sealKeyPackage(const SecretBytes& libraryKey, const X25519PrivateKey& approverKey,
                                       std::string_view newDevicePublicKey, const Uuid& newDeviceId,
                                       const X25519PrivateKey& ephemeralKey, std::string_view nonce) {
    if (libraryKey.size() != kKeySize) throw std::invalid_argument("A library key has 32 bytes.");
    const std::string ephemeralPublic = ephemeralKey.publicKey();
    // The new device reaches the same two secrets from its own private key and these two public
    // keys. The second therefore opens the package only if it was sealed with the private key of
    // the approver it names.
    const SecretBytes first = sharedSecret(ephemeralKey, newDevicePublicKey);
    const SecretBytes second = sharedSecret(approverKey, newDevicePublicKey);
    const SecretBytes key =
        packageKey(first, second, ephemeralPublic, approverKey.publicKey(), newDevicePublicKey, newDeviceId);
    // Inserting the ephemeral key after the magic moves the rest by 32 bytes: the key is at 4, the
    // nonce at 36, the sealed library key at 48 and the tag at 80, the offsets openKeyPackage
    // uses.
    return sealEnvelope(kPackageMagic, key, nonce, pairingAAD(newDeviceId), libraryKey.view())
        .insert(4, ephemeralPublic);
}

SecretBytes SyncCrypto::openKeyPackage(std::string_view package, const X25519PrivateKey& ownKey,
                                       std::string_view approverPublicKey, const Uuid& ownDeviceId) {
    // The exact size is required, so the fixed offsets below need no checks of their own.
    if (package.size() != kKeyPackageSize || package.substr(0, 4) != kPackageMagic) fail(Failure::malformedPackage);
    const std::string_view ephemeralPublic = package.substr(4, 32);
    const SecretBytes first = sharedSecret(ownKey, ephemeralPublic);
    const SecretBytes second = sharedSecret(ownKey, approverPublicKey);
    const SecretBytes key =
        packageKey(first, second, ephemeralPublic, approverPublicKey, ownKey.publicKey(), ownDeviceId);
    // The library key is opened straight into secret storage instead of passing through an
    // ordinary string.
    SecretBytes libraryKey(kKeySize);
    if (!AesGcm::openInto(key, package.substr(36, kNonceSize), pairingAAD(ownDeviceId), package.substr(48, kKeySize),
                          package.substr(80, kTagSize), reinterpret_cast<char*>(libraryKey.data())))
        fail(Failure::cannotOpen);
    return libraryKey;
}

// ---- Recovery key ----------------------------------------------------------

std::string crockfordBase32Encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() * 8 + 4) / 5);
    unsigned buffer = 0;
    int bits = 0;
    for (const char c : bytes) {
        // At most 4 bits wait from the byte before, so with 8 new ones 12 are enough and older
        // bits are dropped.
        buffer = (buffer << 8 | static_cast<unsigned char>(c)) & 0xfff;
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            // A first byte of 255 gives the value 31, which is Z, and leaves 3 bits for the next
            // character.
            out += kRecoveryAlphabet[buffer >> bits & 31];
        }
    }
    // Fills the last character with zero bits on the right. The 35 bytes of a recovery key leave
    // nothing over and skip this.
    if (bits > 0) out += kRecoveryAlphabet[buffer << (5 - bits) & 31];
    return out;
}

std::string SyncCrypto::recoveryCheck(const SecretBytes& libraryKey) {
    // Three bytes are enough to notice a slip in typing: a wrong key passes by chance about once
    // in 16.7 million.
    return Sha256().update(SyncLabels::recovery).update(libraryKey.view()).finish().substr(0, kRecoveryCheckSize);
}

std::string SyncCrypto::recoveryKeyText(const SecretBytes& libraryKey) {
    SecretBytes bytes(concat({libraryKey.view(), recoveryCheck(libraryKey)}));
    std::string characters = crockfordBase32Encode(bytes.view());
    std::string text;
    // The 56 characters become 14 groups of four with 13 dashes, 69 characters in all.
    for (std::size_t i = 0; i < characters.size(); i += 4) {
        if (i > 0) text += '-';
        text += characters.substr(i, 4);
    }
    std::fill(characters.begin(), characters.end(), '\0');
    return text;
}

SecretBytes SyncCrypto::parseRecoveryKey(std::string_view text) {
    // Upper-case with Unicode's full mapping, as people may type any script.
    icu::UnicodeString upper = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale keeps the result independent of the computer's language; under Turkish rules
    // a small i would become a dotted capital that the alphabet does not have.
    upper.toUpper(icu::Locale::getRoot());
    std::string values;
    for (int32_t i = 0; i < upper.length(); i = upper.moveIndex32(i, 1)) {
        UChar32 c = upper.char32At(i);
        // Dashes and white space are skipped wherever they stand, so the grouping may be typed
        // differently or left out.
        if (c == '-' || u_isUWhiteSpace(c)) continue;
        if (c == 'I' || c == 'L') c = '1';
        else if (c == 'O') c = '0';
        // Characters beyond ASCII are ruled out before the narrowing cast. Without that, U+0141
        // would lose its upper byte and pass as the letter A.
        const auto at = c < 0x80 ? kRecoveryAlphabet.find(static_cast<char>(c)) : std::string_view::npos;
        if (at == std::string_view::npos) fail(Failure::malformedRecoveryKey);
        // Stores the five-bit value from 0 to 31, not the character.
        values += static_cast<char>(at);
    }
    if (values.size() != kRecoveryCharacters) fail(Failure::malformedRecoveryKey);
    SecretBytes bytes(kKeySize + kRecoveryCheckSize);
    unsigned buffer = 0;
    int bits = 0;
    std::size_t count = 0;
    for (const char v : values) {
        // Up to 7 bits may wait from before, so with 5 new ones the 13-bit mask keeps all that are
        // still needed.
        buffer = (buffer << 5 | static_cast<unsigned>(v)) & 0x1fff;
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            bytes.data()[count++] = static_cast<unsigned char>(buffer >> bits & 0xff);
        }
    }
    std::fill(values.begin(), values.end(), '\0');
    if (count != bytes.size()) fail(Failure::malformedRecoveryKey);
    SecretBytes key(bytes.view().substr(0, kKeySize));
    // A match shows that the text was typed as it was written, not that the key belongs to this
    // account; a valid key of another account passes too.
    if (recoveryCheck(key) != bytes.view().substr(kKeySize)) fail(Failure::recoveryKeyMistyped);
    return key;
}

// ---- Share envelopes and links ---------------------------------------------

SecretBytes SyncCrypto::shareKey(const SecretBytes& linkSecret) {
    // Derived from the link's secret alone, so whoever has the link can open the shared payload
    // but gains nothing towards the library key.
    return Hkdf::sha256(linkSecret, "", SyncLabels::share, kKeySize);
}

SecretBytes SyncCrypto::newShareSecret() { return SecureRandom::secret(32); }

std::string SyncCrypto::sealShare(std::string_view payload, const SecretBytes& linkSecret) {
    // The same link secret gives the same key each time, so sealing a changed payload for one link
    // depends on a new nonce.
    return sealShare(payload, linkSecret, SecureRandom::bytes(kNonceSize));
}

std::string SyncCrypto::sealShare(std::string_view payload, const SecretBytes& linkSecret, std::string_view nonce) {
    // The associated data is a fixed label, so the envelope is tied to its use as a share but not
    // to a particular link token.
    return sealEnvelope(kShareMagic, shareKey(linkSecret), nonce, SyncLabels::shareAAD, payload);
}

std::string SyncCrypto::openShare(std::string_view envelope, const SecretBytes& linkSecret) {
    return openEnvelope(kShareMagic, shareKey(linkSecret), SyncLabels::shareAAD, envelope);
}

std::string SyncCrypto::base64URL(std::string_view bytes) { return base64::encodeUrl(bytes); }

bool SyncCrypto::isShareToken(std::string_view text) {
    if (text.size() != kShareTokenLength) return false;
    for (const char c : text) {
        // Compares plain ASCII ranges, so the locale has no say in what counts as a letter.
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_';
        if (!ok) return false;
    }
    return true;
}

std::string SyncCrypto::shareURL(std::string_view serviceLink, const SecretBytes& linkSecret) {
    // What follows the first # must be the token alone; a second # would fail the character test.
    const auto hash = serviceLink.find('#');
    if (hash == std::string_view::npos) fail(Failure::malformedEnvelope);
    const std::string_view token = serviceLink.substr(hash + 1);
    if (!isShareToken(token)) fail(Failure::malformedEnvelope);
    // Only the token is taken from the service's link; the address is the app's own. The dot
    // cannot occur in a token, so it marks where the secret begins. Both stand after the #, a part
    // that browsers do not send to the server.
    return concat({sharePageAddress, "#", token, ".", base64URL(linkSecret.view())});
}

// ---- State binding ---------------------------------------------------------

std::string SyncCrypto::keyFingerprint(const SecretBytes& libraryKey) {
    // Twelve bytes become 24 hexadecimal characters. The library key is the HMAC key, so the text
    // identifies it without revealing it, and a different library key gives a different
    // fingerprint in practice.
    return hex::encode(Hmac::sha256(libraryKey, SyncLabels::stateFingerprint).substr(0, 12));
}

} // namespace nembit
