#include "base/Graphemes.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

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

icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

} // namespace

std::size_t graphemeCount(std::string_view text) {
    return walk(unicode(text), static_cast<std::size_t>(-1)).second;
}

std::string graphemePrefix(std::string_view text, std::size_t count) {
    const auto u = unicode(text);
    const auto [end, passed] = walk(u, count);
    if (end >= u.length()) return std::string(text);
    std::string out;
    u.tempSubString(0, end).toUTF8String(out);
    return out;
}

} // namespace nembit::text
