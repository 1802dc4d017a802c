/*
 * Reads JSON text into a tree, writes trees back as text, and holds the date, float and error
 * helpers that the codec templates call. While reading, parser events feed a builder that keeps
 * one frame per open container; a closed container is handed to its parent as a plain value.
 * Library exceptions from parsing and writing leave as DecodeError or EncodeError. A thread-local
 * flag, switched by a scope object, decides whether the date codec uses numbers or ISO 8601 text.
 */
#include "base/Json.h"

#include <charconv>
#include <unordered_map>

namespace nembit::json {

namespace {

constexpr const char* kNotJson = "The data is not valid JSON.";
constexpr const char* kTooDeep = "The data is nested too deeply to be read.";

// Builds the tree from the parser's events. The library's own builder finds
// each key by a linear search of its object (quadratic on an object of many
// keys) and copies whole subtrees when an object's member list grows; here an
// object's members are gathered as they come and the object is made once, at
// its close. The parser itself keeps its nesting on the heap, and a container
// deeper than kMaxNesting stops it, so no stack grows with the text.
class Builder final : public nlohmann::json_sax<Json> {
public:
    Json root;
    // Holds for syntax errors, which only fill in the detail; open() replaces it when the nesting
    // limit is hit.
    std::string sentence = kNotJson;
    std::string detail;

    bool null() override { return put(nullptr); }
    bool boolean(bool b) override { return put(b); }
    bool number_integer(number_integer_t n) override { return put(n); }
    bool number_unsigned(number_unsigned_t n) override { return put(n); }
    bool number_float(number_float_t n, const string_t&) override { return put(n); }
    bool string(string_t& s) override { return put(std::move(s)); }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(true); }
    bool key(string_t& k) override {
        // Kept in the frame until its value comes. For a nested container that is at its close,
        // when this frame is on top again.
        frames_.back().key = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& e) override {
        detail = e.what();
        return false;
    }

private:
    struct Frame {
        bool isObject = false;
        std::vector<Json> items;
        std::vector<std::pair<std::string, Json>> members;
        std::string key;
    };

    bool put(Json value) {
        // With no container open, the value is the whole document.
        if (frames_.empty()) {
            root = std::move(value);
            return true;
        }
        Frame& top = frames_.back();
        if (top.isObject) top.members.emplace_back(std::move(top.key), std::move(value));
        else top.items.push_back(std::move(value));
        return true;
    }

    bool open(bool isObject) {
        // With 128 containers open, the next one is refused, and returning false makes the parser
        // stop.
        if (frames_.size() >= static_cast<std::size_t>(kMaxNesting)) {
            sentence = kTooDeep;
            detail = "more than " + std::to_string(kMaxNesting) + " levels of nesting";
            return false;
        }
        frames_.emplace_back().isObject = isObject;
        return true;
    }

    bool close() {
        // Popped before put(), so the finished container lands in its parent's frame, or in root
        // if it was the outermost.
        Frame frame = std::move(frames_.back());
        frames_.pop_back();
        return put(frame.isObject ? object(frame.members) : array(frame.items));
    }

    static Json array(std::vector<Json>& items) {
        Json out = Json::array();
        out.get_ref<Json::array_t&>() = std::move(items);
        return out;
    }

    // A repeated key keeps its first place and takes its last value, as the
    // library's own reader does.
    static Json object(std::vector<std::pair<std::string, Json>>& members) {
        using Map = Json::object_t;
        Json out = Json::object();
        Map& map = out.get_ref<Map&>();
        // Reserved, so the keys the index points into never move.
        map.reserve(members.size());
        // Up to 8 members, repeated keys are found by a plain scan; from 9 on the hash index finds
        // them, which keeps large objects from taking quadratic time.
        constexpr std::size_t kScanned = 8;
        std::unordered_map<std::string_view, std::size_t> index;
        if (members.size() > kScanned) index.reserve(members.size());
        for (auto& [key, value] : members) {
            // Starts as "not found", the place a new key would take. For the keys a, b, a the
            // third member finds 0, so the first entry takes its value and the map ends with two.
            std::size_t at = map.size();
            if (members.size() > kScanned) {
                if (const auto found = index.find(key); found != index.end()) at = found->second;
            } else {
                for (std::size_t i = 0; i < map.size(); ++i)
                    if ((map.begin() + std::ptrdiff_t(i))->first == key) at = i;
            }
            if (at < map.size()) {
                (map.begin() + std::ptrdiff_t(at))->second = std::move(value);
                continue;
            }
            // Appends straight to the underlying vector, since the map's own emplace would search
            // the keys once more.
            map.Map::Container::emplace_back(std::move(key), std::move(value));
            // The index must view the stored key, because `key` has just been moved from.
            if (members.size() > kScanned) index.emplace(map.back().first, at);
        }
        return out;
    }

    std::vector<Frame> frames_;
};

} // namespace

Json parse(std::string_view text) {
    Builder builder;
    bool ok = false;
    try {
        ok = Json::sax_parse(text.begin(), text.end(), &builder);
    } catch (const Json::exception& e) {
        throw DecodeError(kNotJson, e.what());
    }
    // A false result means the builder stopped the parse or was told of an error, and it holds the
    // reason.
    if (!ok) throw DecodeError(builder.sentence, builder.detail);
    return std::move(builder.root);
}

std::string dump(const Json& value) {
    try {
        return value.dump();
    } catch (const Json::exception&) {
        throw EncodeError("The data holds text that is not valid UTF-8.");
    }
}

std::string dumpPretty(const Json& value) {
    try {
        // Two spaces of indent per level.
        return value.dump(2);
    } catch (const Json::exception&) {
        throw EncodeError("The data holds text that is not valid UTF-8.");
    }
}

namespace {
thread_local bool isoDates = false;
} // namespace

// The former value is kept, so closing an inner scope leaves an outer one on the same thread in
// force.
IsoDateScope::IsoDateScope() : previous_(isoDates) { isoDates = true; }
IsoDateScope::~IsoDateScope() { isoDates = previous_; }

Date Codec<Date>::decode(const Json& j) {
    if (!isoDates) return Date{Codec<double>::decode(j)};
    if (!j.is_string()) wrongForm("a date");
    const auto& text = j.get_ref<const std::string&>();
    if (auto date = iso8601::parseMillis(text)) return *date;
    throw DecodeError("Not an ISO 8601 date: " + text);
}

Json Codec<Date>::encode(const Date& v) {
    if (!isoDates) return Codec<double>::encode(v.secondsSinceReferenceDate);
    // The number form gets this check from the double codec; the text form needs its own.
    if (!std::isfinite(v.secondsSinceReferenceDate)) throw EncodeError("A date that is not finite cannot be saved.");
    return iso8601::formatMillis(v);
}

float Codec<float>::decode(const Json& j) {
    const double d = Codec<double>::decode(j);
    // Checked while still a double: 1e39 is finite here but beyond a float.
    if (!fitsSinglePrecision(d)) wrongForm("a number in single precision's range");
    return static_cast<float>(d);
}

Json Codec<float>::encode(float v) {
    if (!std::isfinite(v)) throw EncodeError("A number that is not finite cannot be saved.");
    // The shortest decimal of the float, carried as the double nearest to it,
    // which the writer prints with the same digits.
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, v).ptr;
    // For 0.1f the text is "0.1" and d becomes 0.1; widening the float directly would be written
    // as 0.10000000149011612.
    double d = 0;
    std::from_chars(text, end, d);
    return d;
}

void wrongForm(std::string_view expected) {
    throw DecodeError("A value is not " + std::string(expected) + ".");
}

// Nested reads add their keys from the inside out: a failure at b within a ends with (in "b") (in
// "a").
void rethrowInKey(std::string_view key, const DecodeError& inner) {
    throw DecodeError(std::string(inner.what()) + " (in \"" + std::string(key) + "\")");
}

Date getIsoDate(const Json& obj, std::string_view key, bool allowFraction) {
    auto d = getOptionalIsoDate(obj, key, allowFraction);
    // Only an absent or null value gets here; text that is no date has already thrown with its own
    // sentence.
    if (!d) throw DecodeError("The required value \"" + std::string(key) + "\" is missing.");
    return *d;
}

std::optional<Date> getOptionalIsoDate(const Json& obj, std::string_view key, bool allowFraction) {
    // A value that is not text throws here, with the key named.
    auto text = getOptional<std::string>(obj, key);
    if (!text) return std::nullopt;
    auto d = iso8601::parse(*text, allowFraction);
    if (!d) throw DecodeError("The value of \"" + std::string(key) + "\" is not an ISO 8601 date.");
    return d;
}

void putIsoDate(Json& obj, std::string_view key, Date date) { obj[std::string(key)] = iso8601::format(date); }

void putIsoDateMillis(Json& obj, std::string_view key, Date date) {
    obj[std::string(key)] = iso8601::formatMillis(date);
}

} // namespace nembit::json
