#include "library/RecordingIndexCodec.h"

#include "base/AtomicFile.h"
#include "base/Error.h"
#include "base/Json.h"
#include "base/Text.h"

#include <simdjson.h>

#include <sys/mman.h>
#include <sys/stat.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <bitset>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace nembit {

namespace {

namespace od = simdjson::ondemand;

// Walks one record's JSON with the on-demand parser, by the record's field
// list, with the same rules as the JSON coder of base/. `canonical` turns
// false when the bytes, though valid, are not what the encoder would write
// again (a null, a key the record does not keep, a lower-case UUID, a
// fraction on an integer), so they must not be reused for the next save.
class RecordWalker {
public:
    bool canonical = true;
    // Leaves a record's detail fields unread (and empty).
    bool listOnly = false;

    template <typename T>
    void record(od::value value, T& out) {
        od::object object = value.get_object();
        constexpr std::size_t count = std::tuple_size_v<decltype(T::fields())>;
        std::bitset<count> present;
        std::bitset<count> seen;
        for (od::field entry : object) {
            // Keys are compared as they stand in the text; only a key with an escape is unescaped first.
            const od::raw_json_string rawKey = entry.key();
            const auto matches = [&](std::string_view name) { return rawKey == name; };
            bool matched = fieldNamed(entry, out, matches, present, seen);
            if (!matched && hasEscape(rawKey)) {
                const std::string_view key = entry.unescaped_key();
                matched = fieldNamed(entry, out, [&](std::string_view name) { return key == name; }, present, seen);
            }
            if (!matched) canonical = false;
        }
        std::size_t index = 0;
        fields::forEachField<T>([&](const auto& f) {
            using M = typename std::decay_t<decltype(f)>::member_type;
            if constexpr (!fields::IsOptional<M>::value) {
                if (!present[index])
                    throw json::DecodeError("The required value \"" + std::string(f.key) + "\" is missing.");
            }
            ++index;
        });
    }

private:
    static bool hasEscape(const od::raw_json_string& key) {
        for (const char* p = key.raw(); *p != '"'; ++p)
            if (*p == '\\') return true;
        return false;
    }

    // Decodes the field whose name `matches`; false when no field does.
    template <typename T, typename Match, std::size_t N>
    bool fieldNamed(od::field& entry, T& out, const Match& matches, std::bitset<N>& present, std::bitset<N>& seen) {
        std::size_t index = 0;
        bool matched = false;
        std::apply(
            [&](const auto&... f) {
                (void)((matched = matches(f.key) ? (field(entry.value(), out, f, present, seen, index), true)
                                                 : (++index, false)) ||
                       ...);
            },
            T::fields());
        return matched;
    }

    template <typename T, typename F, std::size_t N>
    void field(od::value value, T& out, const F& f, std::bitset<N>& present, std::bitset<N>& seen, std::size_t index) {
        using M = typename F::member_type;
        using Form = typename F::form_type;
        if (seen[index]) canonical = false;
        seen[index] = true;
        if constexpr (std::is_same_v<T, AudioRecordingSession>) {
            if (listOnly && RecordingIndexCodec::isDetailField(f.key)) return;
        }
        try {
            if (value.is_null()) {
                canonical = false;
                present[index] = false;
                if constexpr (fields::IsOptional<M>::value) (out.*(f.member)).reset();
                return;
            }
            if constexpr (fields::IsOptional<M>::value) {
                typename fields::IsOptional<M>::value_type v{};
                decode<Form>(value, v);
                out.*(f.member) = std::move(v);
            } else {
                decode<Form>(value, out.*(f.member));
            }
            present[index] = true;
        } catch (const json::DecodeError& e) {
            json::rethrowInKey(f.key, e);
        } catch (const simdjson::simdjson_error&) {
            json::rethrowInKey(f.key, json::DecodeError("A value is not in the form its field needs."));
        }
    }

    template <typename Form, typename T>
    void decode(od::value value, T& out) {
        if constexpr (!std::is_same_v<Form, fields::PlainForm>) {
            auto v = Form::fromText(std::string_view(value.get_string()));
            if (!v) json::wrongForm(Form::expected);
            out = std::move(*v);
        } else if constexpr (std::is_same_v<T, bool>) {
            out = value.get_bool();
        } else if constexpr (std::is_same_v<T, double>) {
            out = value.get_double();
        } else if constexpr (std::is_same_v<T, float>) {
            const double d = value.get_double();
            // Beyond single precision it would load as infinity and never save again.
            if (!json::fitsSinglePrecision(d)) json::wrongForm("a number in single precision's range");
            out = static_cast<float>(d);
        } else if constexpr (std::is_same_v<T, Date>) {
            out = Date{value.get_double()};
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
            out = integer(value);
        } else if constexpr (std::is_same_v<T, std::string>) {
            out = std::string_view(value.get_string());
        } else if constexpr (std::is_same_v<T, Uuid>) {
            const std::string_view text = value.get_string();
            auto u = Uuid::parse(text);
            if (!u) json::wrongForm("a UUID");
            if (!isCanonicalUuidString(text)) canonical = false;
            out = *u;
        } else if constexpr (fields::IsVector<T>::value) {
            od::array array = value.get_array();
            out = T{};
            out.reserve(array.count_elements());
            for (od::value element : array) {
                typename T::value_type v{};
                decode<fields::PlainForm>(element, v);
                out.push_back(std::move(v));
            }
        } else if constexpr (std::is_same_v<T, std::map<std::string, std::string>>) {
            od::object object = value.get_object();
            out = T{};
            for (od::field entry : object) {
                std::string key(std::string_view(entry.unescaped_key()));
                std::string text(std::string_view(entry.value().get_string()));
                if (!out.insert_or_assign(std::move(key), std::move(text)).second) canonical = false;
            }
        } else {
            static_assert(fields::HasFields<T>::value, "no JSON form for this type");
            record(value, out);
        }
    }

    std::int64_t integer(od::value value) {
        const std::string_view token = value.raw_json_token();
        if (token.find_first_of(".eE") == std::string_view::npos) return value.get_int64();
        // A whole number written with a fraction or exponent is read, and written again plainly.
        canonical = false;
        const double d = value.get_double();
        if (std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
            json::wrongForm("a whole number");
        return static_cast<std::int64_t>(d);
    }
};

bool isJsonSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// The bytes of one 64-byte block as bit masks, bit i for byte i.
struct BlockMasks {
    std::uint64_t quote = 0, backslash = 0, open = 0, close = 0, low = 0;
};

BlockMasks blockMasks(const char* p, std::size_t available) {
    BlockMasks m;
#ifdef __SSE2__
    if (available >= 64) {
        for (int part = 0; part < 4; ++part) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + part * 16));
            // '[' and '{' differ in one bit, as do ']' and '}'.
            const __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));
            const auto bits = [&](__m128i hit) {
                return std::uint64_t(static_cast<unsigned>(_mm_movemask_epi8(hit))) << (part * 16);
            };
            m.quote |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')));
            m.backslash |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
            m.open |= bits(_mm_cmpeq_epi8(folded, _mm_set1_epi8(0x7B)));
            m.close |= bits(_mm_cmpeq_epi8(folded, _mm_set1_epi8(0x7D)));
            m.low |= bits(_mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(0x20)), _mm_set1_epi8(0x20)));
        }
        return m;
    }
#endif
    for (std::size_t i = 0; i < 64 && i < available; ++i) {
        const unsigned c = static_cast<unsigned char>(p[i]);
        const std::uint64_t bit = std::uint64_t{1} << i;
        if (c == '"') m.quote |= bit;
        if (c == '\\') m.backslash |= bit;
        if ((c | 0x20) == 0x7B) m.open |= bit;
        if ((c | 0x20) == 0x7D) m.close |= bit;
        if (c <= 0x20) m.low |= bit;
    }
    return m;
}

// The bits of the characters a backslash escapes; `carry` holds whether the
// previous block ended in an odd run of backslashes.
std::uint64_t escapedBits(std::uint64_t backslash, std::uint64_t& carry) {
    constexpr std::uint64_t even = 0x5555555555555555ULL;
    backslash &= ~carry;
    const std::uint64_t followsEscape = backslash << 1 | carry;
    const std::uint64_t oddStarts = backslash & ~even & ~followsEscape;
    std::uint64_t evenStarts = 0;
    carry = __builtin_add_overflow(oddStarts, backslash, &evenStarts) ? 1 : 0;
    return (even ^ (evenStarts << 1)) & followsEscape;
}

// Each bit set from an opening quote up to its closing one.
std::uint64_t prefixXor(std::uint64_t x) {
    x ^= x << 1;
    x ^= x << 2;
    x ^= x << 4;
    x ^= x << 8;
    x ^= x << 16;
    x ^= x << 32;
    return x;
}

// The extent of the object starting at `begin` ('{'), or nothing when it is
// not closed; `spaced` turns true when it holds white space outside texts.
// Sixty-four bytes at a time: texts are masked out with their quotes, and
// only the brackets are visited one by one. `containers` gets the object's
// own arrays and objects, from `begin`.
std::optional<std::size_t> objectEnd(std::string_view bytes, std::size_t begin, bool& spaced,
                                     std::vector<std::pair<std::size_t, std::size_t>>* containers = nullptr) {
    const char* const p = bytes.data();
    const std::size_t n = bytes.size();
    std::uint64_t escapeCarry = 0;
    std::uint64_t inText = 0;
    int depth = 0;
    std::size_t opened = 0;
    for (std::size_t i = begin; i < n; i += 64) {
        const std::size_t available = n - i;
        const BlockMasks m = blockMasks(p + i, available);
        const std::uint64_t valid = available >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << available) - 1;
        const std::uint64_t escaped = m.backslash | escapeCarry ? escapedBits(m.backslash, escapeCarry) : 0;
        const std::uint64_t text = prefixXor(m.quote & ~escaped) ^ inText;
        inText = static_cast<std::uint64_t>(static_cast<std::int64_t>(text) >> 63);
        if (m.low & ~text & valid) spaced = true;
        for (std::uint64_t brackets = (m.open | m.close) & ~text & valid; brackets; brackets &= brackets - 1) {
            const int bit = __builtin_ctzll(brackets);
            const std::size_t at = i + static_cast<std::size_t>(bit);
            if (m.open >> bit & 1) {
                if (depth++ == 1) opened = at;
            } else if (--depth == 1) {
                if (containers) containers->emplace_back(opened - begin, at + 1 - begin);
            } else if (depth == 0) {
                return at + 1;
            }
        }
    }
    return std::nullopt;
}

std::size_t skipSpace(std::string_view bytes, std::size_t i) {
    while (i < bytes.size() && isJsonSpace(bytes[i])) ++i;
    return i;
}

[[noreturn]] void notAnIndex() { throw json::DecodeError("The data is not a list of recordings."); }

// One record from the object text `slice`, whose buffer stays readable for
// `room` bytes from its start; throws json::DecodeError or simdjson's error.
AudioRecordingSession walkSlice(od::parser& parser, std::string_view slice, std::size_t room, RecordWalker& walker) {
    AudioRecordingSession record;
    od::document document = parser.iterate(simdjson::padded_string_view(slice.data(), slice.size(), room));
    walker.record(document.get_value(), record);
    return record;
}

// The record whose object starts at `begin`, and where its text ends; nothing
// when the text there is not one whole record. A record whose only fault is
// text that is not UTF-8 is kept with U+FFFD in place of the bad bytes.
std::optional<std::pair<AudioRecordingSession, std::size_t>> wholeRecordAt(od::parser& parser,
                                                                          const simdjson::padded_string& text,
                                                                          std::size_t begin) {
    const std::string_view all(text.data(), text.size());
    bool spaced = false;
    const auto end = objectEnd(all, begin, spaced);
    if (!end) return std::nullopt;
    const std::string_view slice = all.substr(begin, *end - begin);
    try {
        RecordWalker walker;
        return std::pair{walkSlice(parser, slice, text.size() + simdjson::SIMDJSON_PADDING - begin, walker), *end};
    } catch (const json::DecodeError&) {
    } catch (const simdjson::simdjson_error&) {
    }
    if (text::isValidUtf8(slice)) return std::nullopt;
    const simdjson::padded_string cleaned(text::withValidUtf8(slice));
    try {
        RecordWalker walker;
        return std::pair{walkSlice(parser, std::string_view(cleaned.data(), cleaned.size()),
                                   cleaned.size() + simdjson::SIMDJSON_PADDING, walker),
                         *end};
    } catch (const json::DecodeError&) {
    } catch (const simdjson::simdjson_error&) {
    }
    return std::nullopt;
}

// The next place from `from` where a record may start: a '{' that follows a
// ',' or the opening '['. Nested objects qualify too; they fail as records.
std::size_t nextRecordStart(std::string_view text, std::size_t from) {
    for (std::size_t i = text.find('{', from); i != std::string_view::npos; i = text.find('{', i + 1)) {
        std::size_t before = i;
        while (before > 0 && isJsonSpace(text[before - 1])) --before;
        if (before > 0 && (text[before - 1] == ',' || text[before - 1] == '[')) return i;
    }
    return std::string_view::npos;
}

} // namespace

RecordPiece RecordPiece::owning(std::string encoded) {
    auto owner = std::make_shared<const std::string>(std::move(encoded));
    return RecordPiece{owner, std::string_view(*owner), nullptr};
}

std::size_t RecordPiece::size() const {
    return replacement ? bytes.size() - replacement->length + replacement->text.size() : bytes.size();
}

std::string RecordPiece::text() const {
    if (!replacement) return std::string(bytes);
    std::string out;
    out.reserve(size());
    out.append(bytes.substr(0, replacement->at));
    out.append(replacement->text);
    out.append(bytes.substr(replacement->at + replacement->length));
    return out;
}

std::shared_ptr<const std::string> RecordingIndexCodec::readFile(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return nullptr;
        throw Error("Could not read " + file.filename().string() + ": " + std::strerror(errno) + ".");
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        throw Error("Could not read " + file.filename().string() + ": it is not a file.");
    auto bytes = std::make_shared<std::string>();
    const auto size = static_cast<std::size_t>(info.st_size);
    // Room for the parser to read past the end, and large pages for a large index.
    bytes->reserve(size + simdjson::SIMDJSON_PADDING);
    if (size >= (std::size_t{4} << 20)) {
        const auto start = (reinterpret_cast<std::uintptr_t>(bytes->data()) + 4095) & ~std::uintptr_t{4095};
        ::madvise(reinterpret_cast<void*>(start), size - 4096, MADV_HUGEPAGE);
    }
    bytes->resize(size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, bytes->data() + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw Error("Could not read " + file.filename().string() + ": " + std::strerror(errno) + ".");
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    bytes->resize(done);
    return bytes;
}

DecodedIndex RecordingIndexCodec::decodeIndex(std::shared_ptr<const std::string> bytes) {
    if (bytes->capacity() - bytes->size() < simdjson::SIMDJSON_PADDING) {
        auto padded = std::make_shared<std::string>();
        padded->reserve(bytes->size() + simdjson::SIMDJSON_PADDING);
        *padded = *bytes;
        bytes = std::move(padded);
    }
    const char* const bufferEnd = bytes->data() + bytes->capacity();
    DecodedIndex out;
    const auto slices = sliceIndex(*bytes);
    out.records.reserve(slices.size());
    out.pieces.reserve(slices.size());
    for (const auto& slice : slices) {
        bool canonical = true;
        AudioRecordingSession record;
        try {
            record = decodeSlice(slice.bytes, static_cast<std::size_t>(bufferEnd - slice.bytes.data()), Fields::all,
                                 canonical);
        } catch (const json::DecodeError& e) {
            throw json::DecodeError(std::string(e.what()) + " (in recording " +
                                    std::to_string(out.records.size() + 1) + ")");
        }
        out.records.push_back(std::move(record));
        out.pieces.push_back(canonical && !slice.spaced ? RecordPiece{bytes, slice.bytes} : RecordPiece{});
    }
    return out;
}

std::vector<RecordSlice> RecordingIndexCodec::sliceIndex(std::string_view text) {
    std::vector<RecordSlice> out;
    std::size_t i = skipSpace(text, 0);
    if (i >= text.size() || text[i] != '[') notAnIndex();
    i = skipSpace(text, i + 1);
    if (i < text.size() && text[i] == ']') {
        if (skipSpace(text, i + 1) != text.size()) notAnIndex();
        return out;
    }
    for (;;) {
        if (i >= text.size()) notAnIndex();
        if (text[i] != '{') json::wrongForm("a recording");
        RecordSlice slice;
        const auto end = objectEnd(text, i, slice.spaced, &slice.containers);
        if (!end) notAnIndex();
        slice.bytes = text.substr(i, *end - i);
        out.push_back(std::move(slice));
        i = skipSpace(text, *end);
        if (i < text.size() && text[i] == ',') {
            i = skipSpace(text, i + 1);
            continue;
        }
        if (i < text.size() && text[i] == ']' && skipSpace(text, i + 1) == text.size()) break;
        notAnIndex();
    }
    return out;
}

AudioRecordingSession RecordingIndexCodec::decodeSlice(std::string_view slice, std::size_t room, Fields fields,
                                                       bool& canonical) {
    // One parser per thread keeps its buffers from record to record.
    thread_local od::parser parser;
    RecordWalker walker;
    walker.listOnly = fields == Fields::list;
    try {
        AudioRecordingSession record;
        if (room >= slice.size() + simdjson::SIMDJSON_PADDING) {
            record = walkSlice(parser, slice, room, walker);
        } else {
            // The end of a mapped file: the parser may read past the slice, so it reads a padded copy.
            const simdjson::padded_string copy(slice);
            record = walkSlice(parser, std::string_view(copy.data(), copy.size()),
                               copy.size() + simdjson::SIMDJSON_PADDING, walker);
        }
        canonical = canonical && walker.canonical;
        return record;
    } catch (const simdjson::simdjson_error&) {
        notAnIndex();
    }
}

namespace {

// The key whose value starts at `at`, as written; empty when there is none.
std::string_view keyBefore(std::string_view bytes, std::size_t at) {
    std::size_t i = at;
    while (i > 0 && isJsonSpace(bytes[i - 1])) --i;
    if (i == 0 || bytes[i - 1] != ':') return {};
    --i;
    while (i > 0 && isJsonSpace(bytes[i - 1])) --i;
    if (i < 2 || bytes[i - 1] != '"') return {};
    const std::size_t close = i - 1;
    const std::size_t open = bytes.rfind('"', close - 1);
    if (open == std::string_view::npos || (open > 0 && bytes[open - 1] == '\\')) return {};
    return bytes.substr(open + 1, close - open - 1);
}

} // namespace

AudioRecordingSession RecordingIndexCodec::decodeListFields(const RecordSlice& slice, std::size_t room,
                                                            bool& canonical) {
    // The details are most of a record's bytes; the parser never sees them.
    const std::string_view bytes = slice.bytes;
    std::string light;
    std::size_t from = 0;
    for (const auto& [begin, end] : slice.containers) {
        if (!isDetailField(keyBefore(bytes, begin))) continue;
        light.append(bytes.substr(from, begin + 1 - from));
        light += bytes[end - 1];
        from = end;
    }
    if (from == 0) return decodeSlice(bytes, room, Fields::list, canonical);
    light.append(bytes.substr(from));
    const simdjson::padded_string padded(light);
    return decodeSlice(std::string_view(padded.data(), padded.size()), padded.size() + simdjson::SIMDJSON_PADDING,
                       Fields::list, canonical);
}

std::optional<WrittenText> RecordingIndexCodec::transcriptAsWritten(const RecordSlice& slice) {
    if (slice.spaced) return std::nullopt;
    const std::string_view bytes = slice.bytes;
    // Inside a string every quote is escaped, so a key's quotes around a colon are a key's own. Only the
    // stretches between the record's arrays and objects are looked at: keys there are the record's.
    constexpr std::string_view key = "\"transcriptText\":";
    std::optional<std::string_view> found;
    std::size_t from = 0;
    for (std::size_t c = 0; c <= slice.containers.size(); ++c) {
        const std::size_t to = c < slice.containers.size() ? slice.containers[c].first : bytes.size();
        for (std::size_t at = bytes.substr(0, to).find(key, from); at != std::string_view::npos && at < to;
             at = bytes.substr(0, to).find(key, from)) {
            // Written twice, the record's own is the last: its details tell.
            if (found) return std::nullopt;
            const std::size_t value = at + key.size();
            from = value;
            found = std::string_view();
            if (value >= bytes.size() || bytes[value] != '"') continue;
            // The closing quote is the first one after an even number of backslashes.
            std::size_t end = bytes.find('"', value + 1);
            for (; end != std::string_view::npos; end = bytes.find('"', end + 1)) {
                std::size_t slashes = 0;
                while (bytes[end - 1 - slashes] == '\\') ++slashes;
                if (slashes % 2 == 0) break;
            }
            if (end == std::string_view::npos) return std::nullopt;
            found = bytes.substr(value + 1, end - value - 1);
            from = end + 1;
        }
        if (c < slice.containers.size()) from = std::max(from, slice.containers[c].second);
    }
    if (!found) return WrittenText{};
    return WrittenText{*found, found->find('\\') != std::string_view::npos, nullptr};
}

std::string RecordingIndexCodec::stringText(std::string_view inside) {
    std::string quoted;
    quoted.reserve(inside.size() + 2);
    quoted += '"';
    quoted += inside;
    quoted += '"';
    const simdjson::padded_string padded(quoted);
    thread_local od::parser parser;
    try {
        od::document document = parser.iterate(padded);
        return std::string(std::string_view(document.get_string()));
    } catch (const simdjson::simdjson_error&) {
        throw json::DecodeError("A text is not a JSON string.");
    }
}

bool RecordingIndexCodec::isDetailField(std::string_view key) {
    return key == "wordTimestamps" || key == "speakerSegments" || key == "transcriptText" ||
           key == "originalTranscript";
}

namespace {
template <typename From>
void fillDetailsFrom(From&& from, AudioRecordingSession& into) {
    if (!into.transcriptText) into.transcriptText = std::forward<From>(from).transcriptText;
    if (!into.wordTimestamps) into.wordTimestamps = std::forward<From>(from).wordTimestamps;
    if (!into.speakerSegments) into.speakerSegments = std::forward<From>(from).speakerSegments;
    if (!into.originalTranscript) into.originalTranscript = std::forward<From>(from).originalTranscript;
}
} // namespace

void RecordingIndexCodec::fillDetails(AudioRecordingSession&& from, AudioRecordingSession& into) {
    fillDetailsFrom(std::move(from), into);
}

void RecordingIndexCodec::fillDetails(const AudioRecordingSession& from, AudioRecordingSession& into) {
    fillDetailsFrom(from, into);
}

std::optional<std::vector<std::optional<AudioRecordingSession>>>
RecordingIndexCodec::decodeEachRecord(std::string_view bytes) {
    const simdjson::padded_string text(bytes);
    const std::string_view all(text.data(), text.size());
    std::size_t i = skipSpace(all, 0);
    if (i >= all.size() || all[i] != '[') return std::nullopt;
    std::vector<std::optional<AudioRecordingSession>> out;
    od::parser parser;
    // Record by record; past damage the scan goes on from the next place a
    // record may start, so every whole record after it is kept too.
    bool inDamage = false;
    i = skipSpace(all, i + 1);
    while (i < all.size()) {
        if (all[i] == ']' && !inDamage) break;
        if (all[i] == '{') {
            if (auto found = wholeRecordAt(parser, text, i)) {
                out.push_back(std::move(found->first));
                inDamage = false;
                i = skipSpace(all, found->second);
                if (i < all.size() && all[i] == ',') {
                    i = skipSpace(all, i + 1);
                    continue;
                }
                if (i >= all.size() || all[i] == ']') break;
            }
        }
        if (!inDamage) out.push_back(std::nullopt);
        inDamage = true;
        i = nextRecordStart(all, i + 1);
    }
    return out;
}

AudioRecordingSession RecordingIndexCodec::decodeRecord(std::string_view bytes) {
    return json::decode<AudioRecordingSession>(json::parse(bytes));
}

std::string RecordingIndexCodec::encodeRecord(const AudioRecordingSession& record) {
    return json::dump(json::encode(record));
}

std::vector<std::string_view> RecordingIndexCodec::indexParts(const std::vector<RecordPiece>& pieces) {
    std::vector<std::string_view> parts;
    parts.reserve(pieces.size() * 2 + 1);
    parts.emplace_back("[");
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) parts.emplace_back(",");
        const RecordPiece& piece = pieces[i];
        if (const auto& r = piece.replacement) {
            parts.push_back(piece.bytes.substr(0, r->at));
            parts.emplace_back(r->text);
            parts.push_back(piece.bytes.substr(r->at + r->length));
        } else {
            parts.push_back(piece.bytes);
        }
    }
    parts.emplace_back("]");
    return parts;
}

namespace {

// Where the text starting at `at` (its opening quote) ends: just past its closing quote.
std::optional<std::size_t> textEnd(std::string_view bytes, std::size_t at) {
    for (std::size_t i = at + 1; i < bytes.size(); ++i) {
        if (bytes[i] == '\\')
            ++i;
        else if (bytes[i] == '"')
            return i + 1;
    }
    return std::nullopt;
}

// Where the value starting at `at` ends, in compact JSON.
std::optional<std::size_t> valueEnd(std::string_view bytes, std::size_t at) {
    if (at >= bytes.size()) return std::nullopt;
    if (bytes[at] == '"') return textEnd(bytes, at);
    if (bytes[at] == '{' || bytes[at] == '[') {
        bool spaced = false;
        return objectEnd(bytes, at, spaced);
    }
    const std::size_t end = bytes.find_first_of(",}]", at);
    return end == std::string_view::npos ? std::nullopt : std::optional(end);
}

// The value of the object's own key `key` in its compact text: where it starts and how long it is.
std::optional<std::pair<std::size_t, std::size_t>> memberValue(std::string_view object, std::string_view key) {
    if (object.empty() || object.front() != '{') return std::nullopt;
    for (std::size_t i = 1; i < object.size() && object[i] == '"';) {
        const auto nameEnd = textEnd(object, i);
        if (!nameEnd || *nameEnd >= object.size() || object[*nameEnd] != ':') return std::nullopt;
        const std::string_view name = object.substr(i + 1, *nameEnd - i - 2);
        const std::size_t value = *nameEnd + 1;
        const auto end = valueEnd(object, value);
        if (!end) return std::nullopt;
        if (name == key) return std::pair{value, *end - value};
        if (*end >= object.size() || object[*end] != ',') return std::nullopt;
        i = *end + 1;
    }
    return std::nullopt;
}

} // namespace

std::optional<RecordPiece> RecordingIndexCodec::withAudioFile(const RecordPiece& piece,
                                                              const std::filesystem::path& file) {
    if (piece.replacement) return std::nullopt;
    const auto value = memberValue(piece.bytes, "localAudioURL");
    if (!value || piece.bytes[value->first] != '"') return std::nullopt;
    auto replacement = std::make_shared<RecordPiece::Replacement>();
    replacement->at = value->first;
    replacement->length = value->second;
    try {
        replacement->text = json::dump(json::Json(AudioRecordingSession::FileURLForm::toText(file)));
    } catch (const json::EncodeError&) {
        return std::nullopt;
    }
    return RecordPiece{piece.owner, piece.bytes, std::move(replacement)};
}

} // namespace nembit
