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

#include <array>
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

// Which bytes stop the scan outside a text, and inside one.
struct ScanTables {
    std::array<bool, 256> outside{};
    std::array<bool, 256> inside{};
    ScanTables() {
        for (int c = 0; c <= 0x20; ++c) outside[static_cast<std::size_t>(c)] = true;
        for (const char c : std::string_view("\"{}[]")) outside[static_cast<unsigned char>(c)] = true;
        inside[static_cast<unsigned char>('"')] = inside[static_cast<unsigned char>('\\')] = true;
    }
};

const ScanTables& scanTables() {
    static const ScanTables tables;
    return tables;
}

// The first position from `i` whose byte is in `stops`, sixteen bytes at a time where the CPU allows.
template <bool Inside>
std::size_t nextStop(const char* p, std::size_t i, std::size_t n) {
#ifdef __SSE2__
    const __m128i quote = _mm_set1_epi8('"');
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        __m128i hit;
        if constexpr (Inside) {
            hit = _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
        } else {
            // White space and control bytes (up to 0x20), quotes, and the four brackets.
            const __m128i low = _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(0x20)), _mm_set1_epi8(0x20));
            const __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));
            const __m128i brackets = _mm_or_si128(_mm_cmpeq_epi8(folded, _mm_set1_epi8(0x7B)),
                                                  _mm_cmpeq_epi8(folded, _mm_set1_epi8(0x7D)));
            hit = _mm_or_si128(_mm_or_si128(low, _mm_cmpeq_epi8(v, quote)), brackets);
        }
        const int mask = _mm_movemask_epi8(hit);
        if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
#endif
    const auto& stops = Inside ? scanTables().inside : scanTables().outside;
    while (i < n && !stops[static_cast<unsigned char>(p[i])]) ++i;
    return i;
}

// The extent of the object starting at `begin` ('{'), or nothing when it is
// not closed; `spaced` turns true when it holds white space outside texts.
std::optional<std::size_t> objectEnd(std::string_view bytes, std::size_t begin, bool& spaced) {
    const char* const p = bytes.data();
    const std::size_t n = bytes.size();
    int depth = 0;
    std::size_t i = begin;
    for (;;) {
        i = nextStop<false>(p, i, n);
        if (i >= n) return std::nullopt;
        const char c = p[i++];
        if (c == '"') {
            for (;;) {
                i = nextStop<true>(p, i, n);
                if (i >= n) return std::nullopt;
                if (p[i] == '\\') {
                    i += 2;
                    continue;
                }
                ++i;
                break;
            }
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (--depth == 0) return i;
        } else {
            spaced = true;
        }
    }
}

std::size_t skipSpace(std::string_view bytes, std::size_t i) {
    while (i < bytes.size() && isJsonSpace(bytes[i])) ++i;
    return i;
}

[[noreturn]] void notAnIndex() { throw json::DecodeError("The data is not a list of recordings."); }

// One record from the object text `slice`, whose buffer stays readable for
// `room` bytes from its start; throws json::DecodeError or simdjson's error.
AudioRecordingSession decodeSlice(od::parser& parser, std::string_view slice, std::size_t room, RecordWalker& walker) {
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
        return std::pair{decodeSlice(parser, slice, text.size() + simdjson::SIMDJSON_PADDING - begin, walker), *end};
    } catch (const json::DecodeError&) {
    } catch (const simdjson::simdjson_error&) {
    }
    if (text::isValidUtf8(slice)) return std::nullopt;
    const simdjson::padded_string cleaned(text::withValidUtf8(slice));
    try {
        RecordWalker walker;
        return std::pair{decodeSlice(parser, std::string_view(cleaned.data(), cleaned.size()),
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
    return RecordPiece{owner, std::string_view(*owner)};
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
    const std::string_view text(*bytes);
    const char* const bufferEnd = bytes->data() + bytes->capacity();
    DecodedIndex out;
    od::parser parser;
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
        bool spaced = false;
        const auto end = objectEnd(text, i, spaced);
        if (!end) notAnIndex();
        const std::string_view slice = text.substr(i, *end - i);
        RecordWalker walker;
        AudioRecordingSession record;
        try {
            record = decodeSlice(parser, slice, static_cast<std::size_t>(bufferEnd - slice.data()), walker);
        } catch (const json::DecodeError& e) {
            throw json::DecodeError(std::string(e.what()) + " (in recording " +
                                    std::to_string(out.records.size() + 1) + ")");
        } catch (const simdjson::simdjson_error&) {
            notAnIndex();
        }
        out.records.push_back(std::move(record));
        out.pieces.push_back(walker.canonical && !spaced ? RecordPiece{bytes, slice} : RecordPiece{});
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
        parts.push_back(pieces[i].bytes);
    }
    parts.emplace_back("]");
    return parts;
}

} // namespace nembit
