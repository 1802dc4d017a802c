/*
 * Works out a chat's title from its first question and passes JSON reading and writing to the
 * shared field table. The title is computed on each call and not stored, so it follows the
 * messages.
 */
#include "chat/LibraryConversation.h"

#include "base/FieldTableJson.h"
#include "base/Graphemes.h"
#include "base/Text.h"

#include <string_view>

namespace nembit {

namespace {

constexpr std::string_view kNewChat = "New chat";
constexpr std::size_t kTitleCharacters = 60;

// The byte length of a line break starting at `i`, 0 when none starts there:
// LF, VT, FF, CR (CR LF as one), NEL, LS and PS.
std::size_t lineBreakAt(std::string_view s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    // CR LF counts as one break of two bytes. The size checks here and below keep a character cut
    // off at the end of the text from being read past.
    if (c == '\r') return i + 1 < s.size() && s[i + 1] == '\n' ? 2 : 1;
    if (c >= '\n' && c <= '\f') return 1;
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x85) return 2;
    if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80) {
        const auto d = static_cast<unsigned char>(s[i + 2]);
        if (d == 0xA8 || d == 0xA9) return 3;
    }
    return 0;
}

// The first line that is not empty.
std::string_view firstLine(std::string_view s) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size();) {
        if (const std::size_t width = lineBreakAt(s, i)) {
            // A break right at the start of a line means the line is empty and is skipped:
            // "\n\nHello\nBye" gives "Hello". Text made only of breaks gives an empty view.
            if (i > start) return s.substr(start, i - start);
            i += width;
            start = i;
        } else {
            ++i;
        }
    }
    return s.substr(start);
}

} // namespace

std::string LibraryConversation::title() const {
    for (const ChatMessage& message : messages) {
        if (message.sender != ChatMessage::MessageSender::user) continue;
        const std::string line = text::trimmedSpaces(firstLine(message.text));
        // The first user message decides: if its line is blank after trimming, later questions are
        // not tried.
        if (line.empty()) return std::string(kNewChat);
        if (text::graphemeCount(line) <= kTitleCharacters) return line;
        // The cut keeps 59 characters and the ellipsis makes 60. Counting graphemes avoids
        // splitting an accented letter or emoji.
        return text::graphemePrefix(line, kTitleCharacters - 1) + "\u2026";
    }
    return std::string(kNewChat);
}

void to_json(json::Json& j, const LibraryConversation& value) { fields::encodeFields(j, value); }
void from_json(const json::Json& j, LibraryConversation& value) { fields::decodeFields(j, value); }

} // namespace nembit
