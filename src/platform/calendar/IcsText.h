#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nembit {

// The text of one .ics file as it was found, taken apart into its content
// lines and components without changing a byte of it. Edits name lines and
// components; text() gives the file with only those changed, every other
// line as it was, folded and broken as found. Lines written anew are folded
// at 75 bytes, never inside a character, and end as the line they take the
// place of, or stand before, did.
class IcsText {
public:
    // One content line: its physical lines unfolded into one.
    struct Line {
        // Where its physical lines lie in the text, their line breaks included.
        std::size_t begin = 0, end = 0;
        // Its name in capitals; empty for a blank line.
        std::string name;
        // The whole line unfolded, without its line break.
        std::string unfolded;
        // The line break it ends with; empty for a last line without one.
        std::string lineBreak;
        // What follows the first colon outside quotes.
        std::string_view value() const;
    };
    struct Component {
        // In capitals.
        std::string name;
        // Its BEGIN and END lines.
        std::size_t first = 0, last = 0;
        // None at the top of the file.
        std::optional<std::size_t> parent;
        // Its own properties' lines, not those of the components inside it.
        std::vector<std::size_t> properties;
        std::vector<std::size_t> children;
    };

    // Takes the text apart; nothing, with `why` a phrase ("it holds a NUL character"), when it cannot be
    // read whole: a component is not closed or closed out of turn, or the text holds a NUL.
    static std::optional<IcsText> read(std::string text, std::string* why = nullptr);

    const std::string& original() const { return text_; }
    const std::vector<Line>& lines() const { return lines_; }
    const std::vector<Component>& components() const { return components_; }
    // The components at the top of the file.
    std::vector<std::size_t> topComponents() const;
    // Whether a line outside every component holds something.
    bool holdsLinesOutsideComponents() const;
    // The first property of a component with this name (in capitals).
    std::optional<std::size_t> property(std::size_t component, std::string_view name) const;

    // `content` is one content line, unfolded and without its line break.
    void replace(std::size_t line, std::string content);
    void remove(std::size_t line);
    void insertBefore(std::size_t line, std::string content);
    void removeComponent(std::size_t component);

    // The text with the edits made.
    std::string text() const;

    // A content line folded into physical lines of at most 75 bytes, each ended by `lineBreak`.
    static std::string folded(std::string_view content, std::string_view lineBreak);
    // A TEXT value escaped as a content line holds it; control characters other than tabs are left out.
    static std::string escaped(std::string_view text);

private:
    std::string text_;
    std::vector<Line> lines_;
    std::vector<Component> components_;
    std::string defaultBreak_ = "\r\n";
    // Per line: what takes its place (nothing when it stays); an empty string removes it.
    std::map<std::size_t, std::string> replaced_;
    std::map<std::size_t, std::vector<std::string>> inserted_;
};

} // namespace nembit
