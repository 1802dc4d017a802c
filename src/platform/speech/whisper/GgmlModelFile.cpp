/*
 * Maps a speech model file read-only and parses it in a single forward pass: header numbers, mel
 * filters, vocabulary, then tensors until the last byte. Each step reads through a bounds-checked
 * cursor, and a failed check throws an error naming the file, so a constructed object has passed
 * all of them. Filters and tokens are copied out, while tensor data stays in the mapping and is
 * only pointed to. Those pointers therefore last no longer than the object that owns the mapping.
 */
#include "platform/speech/whisper/GgmlModelFile.h"

#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nembit {

namespace {

constexpr uint32_t kMagic = 0x67676d6c;
// Checked after each multiplication by an extent, so the running count is at most 2^32 before the
// next one. An extent is below 2^31, which keeps the product below 2^63 and inside int64_t.
constexpr int64_t kMaxExtent = int64_t(1) << 32;

// Keeps pos_ <= size_ at all times. A read or take that does not fit leaves the position and the
// output untouched.
class Cursor {
public:
    Cursor(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    // Compares with what is left rather than adding n to pos_, so a huge n cannot wrap round and
    // pass.
    bool has(size_t n) const { return n <= size_ - pos_; }
    template <typename T>
    bool read(T& out) {
        if (!has(sizeof(T)))
            return false;
        // Copied rather than cast, because names and tokens of any length come before later fields
        // and leave them at unaligned offsets.
        std::memcpy(&out, data_ + pos_, sizeof(T));
        pos_ += sizeof(T);
        return true;
    }
    const uint8_t* take(size_t n) {
        if (!has(n))
            return nullptr;
        const uint8_t* p = data_ + pos_;
        pos_ += n;
        return p;
    }
    size_t position() const { return pos_; }
    bool atEnd() const { return pos_ == size_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Must accept only types that typeRowBytes sizes; another one would get 0 bytes per row and put
// the cursor out of step with the file.
bool knownType(int32_t t) {
    return t == int32_t(GgmlType::F32) || t == int32_t(GgmlType::F16) || t == int32_t(GgmlType::Q5_0) ||
           t == int32_t(GgmlType::Q8_0);
}

} // namespace

// Quantized types store 32 values to a block: 64 values take 2 * 34 = 68 bytes as Q8_0 and 2 * 22
// = 44 as Q5_0. A count that is not a multiple of 32 loses its remainder here, so the constructor
// refuses such rows first.
size_t GgmlModelFile::typeRowBytes(GgmlType type, int64_t count) {
    switch (type) {
    case GgmlType::F32: return size_t(count) * 4;
    case GgmlType::F16: return size_t(count) * 2;
    case GgmlType::Q8_0: return size_t(count / 32) * 34;
    case GgmlType::Q5_0: return size_t(count / 32) * 22;
    }
    return 0;
}

size_t GgmlTensor::rowBytes() const { return GgmlModelFile::typeRowBytes(type, ne[0]); }

void GgmlModelFile::refuse(const std::string& what) const {
    throw WhisperModelError("The speech model " + path_.filename().string() + " cannot be used: " + what + ".");
}

GgmlModelFile::GgmlModelFile(const std::filesystem::path& path) : path_(path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        refuse("the file cannot be opened");
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        refuse("it is not a readable file");
    }
    size_ = size_t(st.st_size);
    // mmap rejects a zero length, so an empty file keeps a null base_ and is refused at the magic
    // number instead.
    if (size_ > 0) {
        void* mapped = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped == MAP_FAILED) {
            ::close(fd);
            refuse("the file cannot be mapped into memory");
        }
        // The mapping stays valid after the descriptor is closed.
        base_ = static_cast<const uint8_t*>(mapped);
    }
    ::close(fd);
    // A constructor that throws never runs its destructor, so the handler below has to release the
    // mapping itself.
    try {
        Cursor in(base_, size_);
        uint32_t magic = 0;
        if (!in.read(magic) || magic != kMagic)
            refuse("it is not a whisper model in the ggml format (wrong magic number)");
        // The order of this list is the order of the fields in the file.
        int32_t* fields[] = {&hparams_.nVocab,    &hparams_.nAudioCtx,  &hparams_.nAudioState, &hparams_.nAudioHead,
                             &hparams_.nAudioLayer, &hparams_.nTextCtx, &hparams_.nTextState,  &hparams_.nTextHead,
                             &hparams_.nTextLayer, &hparams_.nMels,     &hparams_.ftype};
        for (int32_t* f : fields)
            if (!in.read(*f))
                refuse("the file is truncated in its header");
        // In the condition below the range checks come before the remainders, so a head count of
        // zero is refused before it can divide.
        const auto& h = hparams_;
        auto within = [](int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; };
        using H = WhisperHyperParameters;
        // No Whisper model goes past large-v3's: the caches a model's state asks
        // for grow with these, so a larger claim is a damaged or hostile file.
        if (!within(h.nVocab, 50257, H::kMaxVocabulary) || !within(h.nAudioCtx, 1, H::kMaxAudioContext) ||
            !within(h.nAudioState, 1, H::kMaxState) || !within(h.nAudioHead, 1, H::kMaxHeads) ||
            !within(h.nAudioLayer, 1, H::kMaxLayers) || !within(h.nTextCtx, 1, H::kMaxTextContext) ||
            !within(h.nTextState, 1, H::kMaxState) || !within(h.nTextHead, 1, H::kMaxHeads) ||
            !within(h.nTextLayer, 1, H::kMaxLayers) || !within(h.nMels, 1, H::kMaxMels) ||
            h.nAudioState % h.nAudioHead != 0 || h.nTextState % h.nTextHead != 0 || h.nAudioState != h.nTextState)
            refuse("its hyper-parameters are impossible");

        int32_t nMel = 0, nFft = 0;
        if (!in.read(nMel) || !in.read(nFft))
            refuse("the file is truncated in its mel filters");
        if (nMel != h.nMels || !within(nFft, 1, 1 << 16))
            refuse("its mel filters do not match its hyper-parameters");
        melBins_ = nMel;
        fftBins_ = nFft;
        size_t filterBytes = size_t(nMel) * size_t(nFft) * 4;
        // Taken before the vector is sized, so a truncated file is refused without allocating for
        // filters it does not hold.
        const uint8_t* filters = in.take(filterBytes);
        if (!filters)
            refuse("the file is truncated in its mel filters");
        melFilters_.resize(size_t(nMel) * size_t(nFft));
        std::memcpy(melFilters_.data(), filters, filterBytes);

        int32_t nTokens = 0;
        // Fewer tokens than nVocab are accepted, so vocabulary() can be shorter than the
        // hyper-parameter says.
        if (!in.read(nTokens) || nTokens < 0 || nTokens > h.nVocab)
            refuse("its vocabulary is damaged");
        vocabulary_.reserve(size_t(nTokens));
        for (int32_t i = 0; i < nTokens; ++i) {
            uint32_t len = 0;
            const uint8_t* bytes = nullptr;
            // A zero length is valid and still adds an empty string, which keeps each token's
            // index equal to its place in the file.
            if (!in.read(len) || len > 1024 || !(bytes = in.take(len)))
                refuse("its vocabulary is damaged");
            vocabulary_.emplace_back(reinterpret_cast<const char*>(bytes), len);
        }

        // Ends only at the exact end of the file, so stray trailing bytes are parsed as another
        // tensor header.
        while (!in.atEnd()) {
            int32_t nDims = 0, nameLen = 0, type = 0;
            if (!in.read(nDims) || !in.read(nameLen) || !in.read(type))
                refuse("the file is truncated in a tensor header");
            if (nDims < 1 || nDims > 4 || nameLen < 1 || nameLen > 256)
                refuse("a tensor header is damaged");
            if (!knownType(type))
                refuse("a tensor has the unknown type " + std::to_string(type));
            GgmlTensor t;
            t.type = GgmlType(type);
            t.dims = nDims;
            int64_t count = 1;
            for (int d = 0; d < nDims; ++d) {
                int32_t e = 0;
                if (!in.read(e))
                    refuse("the file is truncated in a tensor header");
                if (e < 1)
                    refuse("a tensor has an impossible size");
                t.ne[d] = e;
                count *= e;
                if (count > kMaxExtent)
                    refuse("a tensor has an impossible size");
            }
            const uint8_t* name = in.take(size_t(nameLen));
            if (!name)
                refuse("the file is truncated in a tensor header");
            t.name.assign(reinterpret_cast<const char*>(name), size_t(nameLen));
            if ((t.type == GgmlType::Q5_0 || t.type == GgmlType::Q8_0) && t.ne[0] % 32 != 0)
                refuse("the quantized tensor " + t.name + " has rows that are not whole blocks");
            // A Q5_0 tensor of 64 by 3 takes 44 * 3 = 132 bytes. With the count capped at 2^32 and
            // at most 4 bytes a value, this stays within 2^34.
            t.bytes = t.rowBytes() * size_t(t.rows());
            // Tensors follow their names with no padding, so data can start at any byte offset.
            t.data = in.take(t.bytes);
            if (!t.data)
                refuse("the file is truncated in the tensor " + t.name);
            if (!tensors_.emplace(t.name, t).second)
                refuse("the tensor " + t.name + " appears twice");
        }
    } catch (...) {
        if (base_)
            ::munmap(const_cast<uint8_t*>(base_), size_);
        base_ = nullptr;
        throw;
    }
}

GgmlModelFile::~GgmlModelFile() {
    if (base_)
        ::munmap(const_cast<uint8_t*>(base_), size_);
}

// Extents are given fastest-varying first, as in ne, and their number must match too: a tensor
// stored as {384, 1} does not match {384}.
const GgmlTensor& GgmlModelFile::tensor(const std::string& name, std::vector<int64_t> extents) const {
    auto it = tensors_.find(name);
    if (it == tensors_.end())
        refuse("the tensor " + name + " is missing");
    const GgmlTensor& t = it->second;
    bool same = int(extents.size()) == t.dims;
    for (size_t d = 0; same && d < extents.size(); ++d)
        same = t.ne[d] == extents[d];
    if (!same)
        refuse("the tensor " + name + " has the wrong shape");
    return t;
}

} // namespace nembit
