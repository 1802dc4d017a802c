#include "base/Graphemes.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace nembit::text {

namespace {

// Walks the text's character boundaries; answers the UTF-16 offset after
// `limit` characters (or the end) and how many were passed.
std::pair<int32_t, std::size_t> walk(const icu::UnicodeString& u, std::size_t limit) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) {
        const auto n = static_cast<std::size_t>(u.countChar32());
        const auto taken = std::min(n, limit);
        return {u.moveIndex32(0, static_cast<int32_t>(taken)), taken};
    }
    it->setText(u);
    int32_t end = it->first();
    std::size_t passed = 0;
    while (passed < limit) {
        const int32_t next = it->next();
        if (next == icu::BreakIterator::DONE) break;
        end = next;
        ++passed;
    }
    return {end, passed};
}

// Plain ASCII holds one character per byte, but for CR LF.
bool isAscii(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

std::size_t crlfCount(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '\r' && text[i + 1] == '\n') ++n;
    return n;
}

icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

} // namespace

std::size_t graphemeCount(std::string_view text) {
    // Between two ASCII characters there is always a break but for CR LF, so
    // only the stretches around non-ASCII text need the break rules: each
    // with the ASCII character on either side, which a mark or joiner may
    // bind to.
    std::size_t count = 0;
    std::size_t asciiFrom = 0;
    std::size_t i = 0;
    auto nonAscii = [&](std::size_t at) { return static_cast<unsigned char>(text[at]) >= 0x80; };
    while (i < text.size()) {
        if (!nonAscii(i)) {
            ++i;
            continue;
        }
        std::size_t from = i > asciiFrom ? i - 1 : i;
        if (from > asciiFrom && text[from] == '\n' && text[from - 1] == '\r') --from;
        std::size_t to = i;
        for (;;) {
            while (to < text.size() && nonAscii(to)) ++to;
            if (to < text.size()) ++to; // the ASCII character after
            if (to < text.size() && text[to - 1] == '\r' && text[to] == '\n') ++to;
            if (to < text.size() && nonAscii(to)) continue;
            break;
        }
        const std::string_view ascii = text.substr(asciiFrom, from - asciiFrom);
        count += ascii.size() - crlfCount(ascii);
        count += walk(unicode(text.substr(from, to - from)), static_cast<std::size_t>(-1)).second;
        asciiFrom = to;
        i = to;
    }
    const std::string_view ascii = text.substr(asciiFrom);
    return count + ascii.size() - crlfCount(ascii);
}

std::string graphemePrefix(std::string_view text, std::size_t count) {
    const auto u = unicode(text);
    const auto [end, passed] = walk(u, count);
    if (end >= u.length()) return std::string(text);
    std::string out;
    u.tempSubString(0, end).toUTF8String(out);
    return out;
}

std::vector<std::size_t> graphemeBoundaries(std::string_view text) {
    std::vector<std::size_t> bounds;
    bounds.reserve(text.size() + 1);
    if (isAscii(text)) {
        for (std::size_t i = 0; i < text.size(); ++i)
            if (!(i > 0 && text[i] == '\n' && text[i - 1] == '\r')) bounds.push_back(i);
        bounds.push_back(text.size());
        return bounds;
    }
    const auto u = unicode(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // UTF-16 offsets map back to bytes by walking the code points once.
    std::size_t byte = 0;
    int32_t unit = 0;
    auto advanceTo = [&](int32_t target) {
        while (unit < target && byte < text.size()) {
            const auto lead = static_cast<unsigned char>(text[byte]);
            const std::size_t width = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            byte = std::min(text.size(), byte + width);
            unit += width == 4 ? 2 : 1;
        }
    };
    if (U_FAILURE(status)) {
        for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
            advanceTo(i);
            bounds.push_back(byte);
        }
    } else {
        it->setText(u);
        for (int32_t b = it->first(); b != icu::BreakIterator::DONE && b < u.length(); b = it->next()) {
            advanceTo(b);
            bounds.push_back(byte);
        }
    }
    bounds.push_back(text.size());
    return bounds;
}

} // namespace nembit::text
