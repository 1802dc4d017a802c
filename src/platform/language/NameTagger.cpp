/*
 * Picks likely personal names out of text in two passes over its code points. The first pass
 * gathers the words written with a lower-case initial; the second tests capitalised words against
 * that set and the fixed list of common words, and joins neighbours that pass into one name. The
 * second pass relies on the complete set from the first, since the lower-case use of a word may
 * come after the capitalised one.
 */
#include "platform/language/NameTagger.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <set>

namespace nembit {

namespace {

// Capitalised words that are rarely anyone's name: sentence openers, pronouns, days and months,
// titles of things people say in meetings.
const std::set<std::string, std::less<>>& commonWords() {
    // Entries are compared exactly as spelled, so a new one needs its capital letter. The set is
    // built once, on first use.
    static const std::set<std::string, std::less<>> words{
        "A", "About", "After", "Again", "Agenda", "Ah", "All", "Also", "Am", "An", "And", "Any", "Anyway", "Are",
        "As", "At", "Be", "Because", "Before", "But", "By", "Can", "Could", "Did", "Do", "Does", "Each", "Either",
        "Even", "Every", "First", "For", "From", "Good", "Great", "Had", "Has", "Have", "He", "Hello", "Her", "Here",
        "Hey", "Hi", "His", "How", "However", "I", "If", "In", "Is", "It", "Its", "Just", "Let", "Like", "Maybe",
        "Me", "Might", "More", "Most", "My", "No", "Nope", "Not", "Now", "OK", "Of", "Oh", "Okay", "On", "Once",
        "One", "Or", "Our", "Perfect", "Please", "Right", "Second", "She", "Should", "So", "Some", "Sorry", "Speaker",
        "Still", "Sure", "Thank", "Thanks", "That", "The", "Their", "Then", "There", "These", "They", "This", "Those",
        "To", "Today", "Tomorrow", "Um", "Uh", "Unattributed", "Until", "Up", "Us", "We", "Well", "What", "When",
        "Where", "Which", "While", "Who", "Why", "Will", "With", "Would", "Yeah", "Yes", "Yesterday", "Yet", "You",
        "Your", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday", "January", "February",
        "March", "April", "May", "June", "July", "August", "September", "October", "November", "December", "Note",
        "Next", "Last", "Any", "Nothing", "Everyone", "Everybody", "Someone", "Team", "Action", "Meeting"};
    return words;
}

// Apostrophes, straight or typographic (U+2019), and hyphens count as letters so that "O'Brien"
// and "Jean-Luc" stay single words.
bool isWordCharacter(UChar32 c) { return u_isalpha(c) || c == '\'' || c == 0x2019 || c == '-'; }

// Wants an upper-case initial and at least one lower-case letter: "Anna" and "McKay" pass, while
// "NASA" and a lone initial such as "J" do not.
bool looksLikeName(const icu::UnicodeString& word) {
    if (word.isEmpty() || !u_isupper(word.char32At(0))) return false;
    bool hasLower = false;
    for (int32_t i = 0; i < word.length(); i = word.moveIndex32(i, 1))
        if (u_islower(word.char32At(i))) hasLower = true;
    return hasLower;
}

} // namespace

std::vector<std::string> NameTagger::personalNames(std::string_view text) {
    const icu::UnicodeString s =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // Words the text also writes in lower case are ordinary words, whatever starts a sentence with them.
    std::set<std::string, std::less<>> lowerWords;
    for (int32_t i = 0; i < s.length();) {
        if (!isWordCharacter(s.char32At(i))) {
            // moveIndex32 steps over a whole code point; adding 1 could land in the middle of a
            // surrogate pair.
            i = s.moveIndex32(i, 1);
            continue;
        }
        const int32_t start = i;
        while (i < s.length() && isWordCharacter(s.char32At(i))) i = s.moveIndex32(i, 1);
        if (!u_islower(s.char32At(start))) continue;
        std::string utf8;
        icu::UnicodeString(s, start, i - start).toUTF8String(utf8);
        lowerWords.insert(std::move(utf8));
    }
    std::vector<std::string> names;
    std::string current;
    // Ends the name being built, if there is one. Calling it with nothing pending does no harm, so
    // runs of punctuation add no empty entries.
    auto close = [&] {
        if (!current.empty()) names.push_back(current);
        current.clear();
    };
    int32_t i = 0;
    while (i < s.length()) {
        if (!isWordCharacter(s.char32At(i))) {
            // Only spaces may stand inside one name.
            if (s.char32At(i) != ' ') close();
            i = s.moveIndex32(i, 1);
            continue;
        }
        const int32_t start = i;
        while (i < s.length() && isWordCharacter(s.char32At(i))) i = s.moveIndex32(i, 1);
        icu::UnicodeString word(s, start, i - start);
        std::string utf8;
        word.toUTF8String(utf8);
        std::string lowered;
        icu::UnicodeString(word).toLower().toUTF8String(lowered);
        // With "Bread is cheap, so buy bread", the lowered "bread" is in lowerWords and "Bread" is
        // rejected.
        if (looksLikeName(word) && !commonWords().count(utf8) && !lowerWords.count(lowered)) {
            current += (current.empty() ? "" : " ") + utf8;
        } else {
            // A rejected word also splits names: "Anna met Tom" gives "Anna" and "Tom".
            close();
        }
    }
    // A name that runs to the end of the text has nothing after it to close it.
    close();
    return names;
}

} // namespace nembit
