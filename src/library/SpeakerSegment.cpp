/*
 * Builds speaker segments, works out initials from a name and passes segments to the field-table
 * helpers for JSON. Initials are computed on ICU strings, so words are split at Unicode white
 * space and a character made of several code points stays whole. The result goes back to UTF-8 at
 * the end.
 */
#include "library/SpeakerSegment.h"

#include "base/FieldTableJson.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>
#include <vector>

namespace nembit {

namespace {

// The first user-perceived character of `word`, upper-cased.
icu::UnicodeString firstCharacterUpper(const icu::UnicodeString& word) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    int32_t end = 1;
    if (U_SUCCESS(status) && it) {
        it->setText(word);
        // The first boundary after 0, so a letter followed by combining marks is taken together
        // with them.
        const int32_t next = it->following(0);
        if (next != icu::BreakIterator::DONE) end = next;
    } else if (U16_IS_LEAD(word.charAt(0)) && word.length() > 1) {
        // Without a break iterator, at least a surrogate pair is kept together rather than cut in
        // half.
        end = 2;
    }
    icu::UnicodeString first(word, 0, end);
    first.toUpper(icu::Locale::getRoot());
    return first;
}

} // namespace

std::string speakerInitials(std::string_view name) {
    const icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    std::vector<icu::UnicodeString> words;
    int32_t i = 0;
    while (i < text.length() && words.size() < 2) {
        while (i < text.length() && u_isUWhiteSpace(text.char32At(i))) i = text.moveIndex32(i, 1);
        const int32_t start = i;
        while (i < text.length() && !u_isUWhiteSpace(text.char32At(i))) i = text.moveIndex32(i, 1);
        // Trailing white space leaves an empty word at the end, which is skipped. A name of
        // nothing but white space therefore yields no words and gets the question mark.
        if (i > start) words.emplace_back(text, start, i - start);
    }
    if (words.empty()) return "?";
    icu::UnicodeString initials;
    for (const auto& word : words) initials += firstCharacterUpper(word);
    std::string out;
    initials.toUTF8String(out);
    return out;
}

SpeakerSegment SpeakerSegment::make(Uuid id, std::string speakerName, std::optional<std::string> speakerInitial,
                                    double startTime, double endTime, std::string text,
                                    std::optional<bool> isImportant, std::optional<std::string> importanceTag,
                                    std::optional<Date> updatedAt) {
    SpeakerSegment s;
    s.id = id;
    // Must run before the next statement, which moves speakerName away and would leave nothing to
    // take initials from.
    s.speakerInitial = speakerInitial ? std::move(*speakerInitial) : speakerInitials(speakerName);
    s.speakerName = std::move(speakerName);
    s.startTime = startTime;
    s.endTime = endTime;
    s.text = std::move(text);
    s.isImportant = isImportant;
    s.importanceTag = std::move(importanceTag);
    s.updatedAt = updatedAt;
    return s;
}

void to_json(json::Json& j, const SpeakerSegment& value) { fields::encodeFields(j, value); }
void from_json(const json::Json& j, SpeakerSegment& value) { fields::decodeFields(j, value); }

} // namespace nembit
