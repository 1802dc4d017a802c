/*
 * Parses JSON text strictly into a JSONValue, throwing a DecodeError at the first breach of the
 * grammar or of UTF-8. A loop moves between three states, expecting a value, a key, or what
 * follows a value, and a stack of open containers replaces recursion. Each finished value is
 * placed into the innermost open container, or becomes the root when none is open. The text counts
 * as complete when the stack is empty and nothing but white space remains.
 */
#include "library/sync/SyncJsonReader.h"

#include "base/Json.h"
#include "library/sync/SyncCoding.h"

#include <charconv>
#include <cstdint>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace nembit {

namespace {

// GCC 12 reports moves of a JSONValue's variant as reads of uninitialised
// members (a known false positive of its inliner).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

[[noreturn]] void fail(const char* why) {
    throw SyncCoding::DecodeError(std::string("The data is not valid JSON: ") + why);
}

// Tests plain ASCII ranges, so the locale has no say in what counts as a digit.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Spreads the code point over one to four bytes, six bits in each byte after the first. For U+00E9
// the top bits give 0xC0 | 3 = 0xC3 and the low six give 0x80 | 0x29 = 0xA9. Surrogates must be
// ruled out by the caller.
void appendUtf8(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Serves one read: the cursor moves forward through the caller's bytes, which must stay alive
// meanwhile, and the root is moved out at the end.
class Reader {
    // What the text holds next.
    enum class Next { value, key, after };

public:
    explicit Reader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    JSONValue read() {
        // A byte order mark may lead; a part of one may not.
        if (p_ < end_ && static_cast<unsigned char>(*p_) == 0xEF) {
            if (end_ - p_ < 3 || static_cast<unsigned char>(p_[1]) != 0xBB ||
                static_cast<unsigned char>(p_[2]) != 0xBF)
                fail("The text starts with a broken byte order mark.");
            p_ += 3;
        }
        Next next = Next::value;
        for (;;) {
            switch (next) {
            case Next::value:
                next = value();
                break;
            case Next::key:
                key();
                next = Next::value;
                break;
            case Next::after:
                if (stack_.empty()) {
                    skipSpace();
                    if (p_ != end_) fail("More follows the value.");
                    return std::move(root_);
                }
                next = after();
                break;
            }
        }
    }

private:
    void skipSpace() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    // Fails at the end of the text, so callers may read and step over the returned character
    // without a check of their own.
    char peek() {
        skipSpace();
        if (p_ == end_) fail("The text ends inside a value.");
        return *p_;
    }

    // Puts a value where the open container (or the root) wants it.
    JSONValue* place(JSONValue v) {
        if (stack_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        // The innermost container is an array or an object, since nothing else is pushed on the
        // stack. For an object, `key_` holds the name read just before and is used up here, before
        // a nested object can overwrite it.
        JSONValue* top = stack_.back();
        if (auto* array = top->array()) {
            array->push_back(std::move(v));
            return &array->back();
        }
        auto& object = *top->object();
        // Keys mostly come in the writer's order, so most land at the end.
        if (object.empty() || std::prev(object.end())->first < key_)
            return &object.emplace_hint(object.end(), std::move(key_), std::move(v))->second;
        // Reached when the key is not greater than the last one. A repeated key replaces the
        // earlier value, so {"a":1,"a":2} yields 2.
        return &object.insert_or_assign(std::move(key_), std::move(v)).first->second;
    }

    void open(JSONValue container) {
        // Checked before the container is placed, so at most this many are open at once. The loop
        // here does not recurse, but SyncJsonBridge::toJson does for each level of the result.
        if (stack_.size() >= static_cast<std::size_t>(json::kMaxNesting)) fail("It is nested too deeply.");
        stack_.push_back(place(std::move(container)));
    }

    // One value, or the opening of a container.
    Next value() {
        switch (peek()) {
        case '{':
            ++p_;
            open(JSONValue(JSONValue::Object{}));
            // An empty container is recognised here, right after its opening. A closing bracket
            // after a comma therefore meets the value or key state and fails, which is how [1,]
            // and {"a":1,} are refused.
            if (peek() == '}') {
                ++p_;
                stack_.pop_back();
                return Next::after;
            }
            return Next::key;
        case '[':
            ++p_;
            open(JSONValue(JSONValue::Array{}));
            if (peek() == ']') {
                ++p_;
                stack_.pop_back();
                return Next::after;
            }
            return Next::value;
        case '"':
            ++p_;
            place(JSONValue(string()));
            return Next::after;
        case 't':
            literal("true");
            place(JSONValue(true));
            return Next::after;
        case 'f':
            literal("false");
            place(JSONValue(false));
            return Next::after;
        case 'n':
            literal("null");
            place(JSONValue());
            return Next::after;
        default:
            // Any other character lands here too, and number() rejects it unless it is a minus
            // sign or a digit.
            place(JSONValue(number()));
            return Next::after;
        }
    }

    void key() {
        if (peek() != '"') fail("An object key is not a string.");
        ++p_;
        key_ = string();
        if (peek() != ':') fail("A key is not followed by a colon.");
        ++p_;
    }

    // After a value inside a container: the next member, or the container's end.
    Next after() {
        const bool inArray = stack_.back()->array() != nullptr;
        const char c = peek();
        ++p_;
        if (c == ',') return inArray ? Next::value : Next::key;
        // The closing character must match the container on top, so [1} fails. After the pop, the
        // closed container counts as a finished value of its parent.
        if (c == (inArray ? ']' : '}')) {
            stack_.pop_back();
            return Next::after;
        }
        fail(inArray ? "An array goes on without a comma." : "An object goes on without a comma.");
    }

    void literal(std::string_view word) {
        // Compares just the length of the word. Trailing letters, as in truex, are caught by the
        // next state, which expects a comma, a closing bracket or the end.
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word)
            fail("A word is not true, false or null.");
        p_ += word.size();
    }

    // The text after an opening quote, up to and past its closing quote.
    std::string string() {
        std::string out;
        // Marks the start of the bytes not yet copied. Plain characters and checked UTF-8 are
        // appended in one piece when an escape or the closing quote is met, and the mark is set
        // anew after each escape.
        const char* run = p_;
        for (;;) {
            if (p_ == end_) fail("A string is not closed.");
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                out.append(run, p_);
                ++p_;
                return out;
            }
            if (c == '\\') {
                out.append(run, p_);
                ++p_;
                escape(out);
                run = p_;
                continue;
            }
            if (c < 0x20) fail("A string holds a control character.");
            if (c < 0x80) {
                ++p_;
                continue;
            }
            utf8Sequence(c);
        }
    }

    // One well-formed UTF-8 sequence of two to four bytes, or a failure.
    void utf8Sequence(unsigned char lead) {
        // `more` is the number of bytes after the lead, and `low` and `high` bound the second
        // byte. The narrower bounds refuse overlong forms after 0xE0 and 0xF0, surrogates after
        // 0xED, and code points above U+10FFFF after 0xF4.
        int more = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            more = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            more = 2;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            more = 3;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            fail("A string is not UTF-8.");
        }
        // The sequence needs more + 1 bytes including the lead, and this check must precede the
        // reads below.
        if (end_ - p_ <= more) fail("A string is not UTF-8.");
        const auto second = static_cast<unsigned char>(p_[1]);
        if (second < low || second > high) fail("A string is not UTF-8.");
        for (int i = 2; i <= more; ++i) {
            const auto next = static_cast<unsigned char>(p_[i]);
            if (next < 0x80 || next > 0xBF) fail("A string is not UTF-8.");
        }
        p_ += more + 1;
    }

    char32_t hex4() {
        if (end_ - p_ < 4) fail("An escape is cut short.");
        char32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexValue(p_[i]);
            if (digit < 0) fail("An escape is not four hexadecimal digits.");
            value = value * 16 + static_cast<char32_t>(digit);
        }
        p_ += 4;
        return value;
    }

    // Entered with the cursor just past the backslash, and leaves it after the whole escape,
    // including the second half of a surrogate pair.
    void escape(std::string& out) {
        if (p_ == end_) fail("A string is not closed.");
        const char c = *p_++;
        switch (c) {
        case '"': out += '"'; return;
        case '\\': out += '\\'; return;
        case '/': out += '/'; return;
        case 'b': out += '\b'; return;
        case 'f': out += '\f'; return;
        case 'n': out += '\n'; return;
        case 'r': out += '\r'; return;
        case 't': out += '\t'; return;
        case 'u': break;
        default: fail("A string holds an unknown escape.");
        }
        char32_t code = hex4();
        if (code >= 0xDC00 && code <= 0xDFFF) fail("A string holds half of a surrogate pair.");
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') fail("A string holds half of a surrogate pair.");
            p_ += 2;
            const char32_t low = hex4();
            if (low < 0xDC00 || low > 0xDFFF) fail("A string holds half of a surrogate pair.");
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        appendUtf8(code, out);
    }

    // Checks the grammar by hand before converting, because from_chars alone would also take words
    // such as inf and nan.
    double number() {
        const char* start = p_;
        if (p_ < end_ && *p_ == '-') ++p_;
        const char* digits = p_;
        if (p_ == end_ || !isDigit(*p_)) fail("A value is not JSON.");
        // A leading zero ends the whole part, so in 01 the 1 is left over and fails in the next
        // state.
        if (*p_ == '0') ++p_;
        else while (p_ < end_ && isDigit(*p_)) ++p_;
        const char* wholeEnd = p_;
        if (p_ < end_ && *p_ == '.') {
            ++p_;
            if (p_ == end_ || !isDigit(*p_)) fail("A number has no digit after its point.");
            while (p_ < end_ && isDigit(*p_)) ++p_;
        }
        const char* mantissaEnd = p_;
        long exponent = 0;
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            bool negative = false;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) negative = *p_++ == '-';
            if (p_ == end_ || !isDigit(*p_)) fail("A number has no digit in its exponent.");
            // Further digits are skipped once the exponent reaches 100000, which keeps it from
            // overflowing while it stays far outside the range of a double.
            for (; p_ < end_ && isDigit(*p_); ++p_)
                if (exponent < 100000) exponent = exponent * 10 + (*p_ - '0');
            if (negative) exponent = -exponent;
        }
        double value = 0;
        const auto [end, error] = std::from_chars(start, p_, value, std::chars_format::general);
        if (error == std::errc() && end == p_) return value;
        // from_chars gives the same error for numbers too large and too small, so the written
        // digits have to tell which it was.
        if (error != std::errc::result_out_of_range) fail("A value is not JSON.");
        // Too large is an error; too small reads as zero.
        if (magnitude(digits, wholeEnd, mantissaEnd, exponent) > 0) fail("A number is too large.");
        return *start == '-' ? -0.0 : 0.0;
    }

    // Where the number's first significant digit stands, as a power of ten.
    static long magnitude(const char* digits, const char* wholeEnd, const char* mantissaEnd, long exponent) {
        // Starts from the count of whole digits and takes one off for each leading zero. 1e400
        // gives 1 + 400 = 401, which is too large; 0.001e-400 gives 1 - 3 - 400 = -402, which
        // reads as zero.
        long position = wholeEnd - digits;
        const char* d = digits;
        for (; d < mantissaEnd && (*d == '0' || *d == '.'); ++d)
            if (*d == '0') --position;
        return exponent + position;
    }

    const char* p_;
    const char* end_;
    JSONValue root_;
    // Pointers into the tree under `root_`, outermost first. They stay valid because just the top
    // container grows, so an array cannot reallocate while one of its elements is still open.
    std::vector<JSONValue*> stack_;
    std::string key_;
};

#pragma GCC diagnostic pop

} // namespace

// Strings are built as new copies, so the result does not depend on `text` after the call.
JSONValue SyncJsonReader::read(std::string_view text) { return Reader(text).read(); }

} // namespace nembit
