/*
 * Converts UTF-8 text to ICU's UTF-16 strings, runs regular expressions on them and converts the
 * results back, so callers deal only in UTF-8. Each pattern function gets its matcher from a
 * shared helper, which draws compiled patterns from one process-wide cache behind a mutex. A
 * pattern that does not compile counts as no match, and a replacement then returns the text
 * unchanged. Word search and line splitting work on the bytes directly, without ICU.
 */
#include "notes/NotesText.h"

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <map>
#include <memory>
#include <mutex>

namespace nembit::notesText {

namespace {

icu::UnicodeString u(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string utf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

// Patterns compile once per process; matchers are made per call, so any thread may use them.
const icu::RegexPattern* compiled(std::string_view pattern, uint32_t flags) {
    static std::mutex mutex;
    // Entries are never removed and a map does not move its nodes, so the returned pointer stays
    // valid after the lock is released. The flags are part of the key because the same pattern
    // compiles differently with and without case.
    static std::map<std::pair<std::string, uint32_t>, std::unique_ptr<icu::RegexPattern>> cache;
    std::lock_guard lock(mutex);
    auto& slot = cache[{std::string(pattern), flags}];
    if (!slot) {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parse;
        slot.reset(icu::RegexPattern::compile(u(pattern), flags, parse, status));
        // A failed compile leaves the slot empty: the caller gets null, and the next call with
        // this pattern tries again.
        if (U_FAILURE(status)) slot.reset();
    }
    return slot.get();
}

// The matcher refers to `text` instead of copying it, so callers keep the converted string in a
// local that outlives the matcher.
std::unique_ptr<icu::RegexMatcher> matcher(std::string_view pattern, const icu::UnicodeString& text, uint32_t flags = 0) {
    const icu::RegexPattern* p = compiled(pattern, flags);
    if (!p) return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(p->matcher(text, status));
    return U_FAILURE(status) ? nullptr : std::move(m);
}

// Every byte of a non-ASCII character counts as part of a word, so "Jos" is not a whole word in
// "José".
bool isWordByte(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
}

} // namespace

std::string lowercased(std::string_view text) { return utf8(u(text).toLower()); }
std::string uppercased(std::string_view text) { return utf8(u(text).toUpper()); }

bool matchesWhole(std::string_view pattern, std::string_view text, bool caseInsensitive) {
    const icu::UnicodeString s = u(text);
    auto m = matcher(pattern, s, caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0);
    UErrorCode status = U_ZERO_ERROR;
    return m && m->matches(status) && U_SUCCESS(status);
}

bool finds(std::string_view pattern, std::string_view text) {
    const icu::UnicodeString s = u(text);
    auto m = matcher(pattern, s);
    return m && m->find();
}

// The match must begin at the start but need not reach the end. An empty match gives 0, which
// differs from none.
std::optional<std::size_t> prefixMatch(std::string_view pattern, std::string_view text) {
    const icu::UnicodeString s = u(text);
    auto m = matcher(pattern, s);
    UErrorCode status = U_ZERO_ERROR;
    if (!m || !m->lookingAt(status) || U_FAILURE(status)) return std::nullopt;
    const int32_t end = m->end(status);
    if (U_FAILURE(status)) return std::nullopt;
    // ICU counts UTF-16 units, so the matched part is encoded again to get bytes: "é:" ends at
    // unit 2 but is 3 bytes long.
    return utf8(s.tempSubString(0, end)).size();
}

std::vector<std::string> groups(std::string_view pattern, std::string_view text) {
    const icu::UnicodeString s = u(text);
    auto m = matcher(pattern, s);
    if (!m || !m->find()) return {};
    std::vector<std::string> out;
    UErrorCode status = U_ZERO_ERROR;
    // groupCount leaves out group 0, hence `<=`. A group that took no part in the match gives an
    // empty string, so positions stay fixed.
    for (int32_t g = 0; g <= m->groupCount(); ++g) out.push_back(utf8(m->group(g, status)));
    return U_FAILURE(status) ? std::vector<std::string>{} : out;
}

// The replacement follows ICU's syntax: $1 inserts a group, and a literal dollar sign or backslash
// needs a backslash before it.
std::string replacingAll(std::string_view pattern, std::string_view text, std::string_view replacement) {
    const icu::UnicodeString s = u(text);
    auto m = matcher(pattern, s);
    if (!m) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out = m->replaceAll(u(replacement), status);
    return U_FAILURE(status) ? std::string(text) : utf8(out);
}

bool containsWholeWord(std::string_view text, std::string_view word) {
    if (word.empty()) return false;
    // Moves on one byte after a rejected hit: in "also al", "al" fails at 0 because "s" follows,
    // then passes at 5.
    for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
        const bool startsWord = at == 0 || !isWordByte(static_cast<unsigned char>(text[at - 1])) ||
                                !isWordByte(static_cast<unsigned char>(word.front()));
        const std::size_t end = at + word.size();
        const bool endsWord = end == text.size() || !isWordByte(static_cast<unsigned char>(text[end])) ||
                              !isWordByte(static_cast<unsigned char>(word.back()));
        if (startsWord && endsWord) return true;
    }
    return false;
}

std::vector<std::string> lines(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t breakLength = 0;
        if (c == '\n' || c == '\r' || c == 0x0B || c == 0x0C) breakLength = 1;
        else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) breakLength = 2;
        else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                 (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9))
            breakLength = 3;
        if (!breakLength) {
            ++i;
            continue;
        }
        // A carriage return and line feed together are one break.
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') breakLength = 2;
        out.emplace_back(text.substr(start, i - start));
        i += breakLength;
        start = i;
    }
    // The rest is added even when empty, so "a\n" gives "a" and "", and an empty text gives one
    // empty line.
    out.emplace_back(text.substr(start));
    return out;
}

} // namespace nembit::notesText
