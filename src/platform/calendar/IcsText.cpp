/*
 * Splits calendar text into unfolded lines that remember their byte ranges, then nests them into
 * components with a stack; lines and components refer to each other by index. Edits are only
 * recorded against line indices, so indices stay valid and lookups go on answering from the text
 * as it was read. text() merges the edits in, copying untouched lines by their byte range.
 */
#include "platform/calendar/IcsText.h"

#include <algorithm>
#include <cctype>

namespace nembit {

namespace {

std::string capitals(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
    return out;
}

// Trailing blanks are dropped so that "BEGIN:VEVENT " still pairs with "END:VEVENT".
std::string componentName(std::string_view value) {
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    return capitals(value);
}

bool startsAFold(std::string_view physical) { return !physical.empty() && (physical[0] == ' ' || physical[0] == '\t'); }

} // namespace

// A quoted colon belongs to a parameter: ATTENDEE;CN="A: B":mailto:x has the value mailto:x. The
// view points into `unfolded`, so it must not outlive the line; without a colon it is empty.
std::string_view IcsText::Line::value() const {
    bool quoted = false;
    for (std::size_t i = 0; i < unfolded.size(); ++i) {
        if (unfolded[i] == '"') quoted = !quoted;
        else if (unfolded[i] == ':' && !quoted) return std::string_view(unfolded).substr(i + 1);
    }
    return {};
}

std::optional<IcsText> IcsText::read(std::string text, std::string* why) {
    const auto fail = [why](const char* phrase) {
        if (why) *why = phrase;
        return std::nullopt;
    };
    if (text.find('\0') != std::string::npos) return fail("it holds a NUL character");
    IcsText out;
    out.text_ = std::move(text);
    const std::string_view all(out.text_);
    bool breakSeen = false;
    for (std::size_t at = 0; at < all.size();) {
        const std::size_t newline = all.find('\n', at);
        const std::size_t end = newline == std::string_view::npos ? all.size() : newline + 1;
        std::size_t contentEnd = newline == std::string_view::npos ? all.size() : newline;
        // The check against `at` keeps an empty line from looking at a byte before its own start.
        if (newline != std::string_view::npos && contentEnd > at && all[contentEnd - 1] == '\r') --contentEnd;
        const std::string_view lineBreak = all.substr(contentEnd, end - contentEnd);
        // The first break found becomes the default, needed when a last line without a break has
        // to be written anew or preceded by another.
        if (!breakSeen && !lineBreak.empty()) {
            out.defaultBreak_ = std::string(lineBreak);
            breakSeen = true;
        }
        const std::string_view physical = all.substr(at, contentEnd - at);
        // Only the one blank that marks the fold is dropped; further blanks are content. An
        // indented line at the start of the text or after a blank line has nothing to continue and
        // stands as a line of its own.
        if (startsAFold(physical) && !out.lines_.empty() && !out.lines_.back().unfolded.empty()) {
            Line& line = out.lines_.back();
            line.unfolded.append(physical.substr(1));
            line.end = end;
            line.lineBreak = std::string(lineBreak);
        } else {
            Line line;
            line.begin = at;
            line.end = end;
            line.unfolded = std::string(physical);
            line.lineBreak = std::string(lineBreak);
            out.lines_.push_back(std::move(line));
        }
        at = end;
    }
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < out.lines_.size(); ++i) {
        Line& line = out.lines_[i];
        if (line.unfolded.empty()) continue;
        // With neither ';' nor ':' found, the whole line is taken as the name.
        line.name = capitals(std::string_view(line.unfolded).substr(0, line.unfolded.find_first_of(";:")));
        if (line.name == "BEGIN") {
            Component component;
            component.name = componentName(line.value());
            component.first = i;
            if (!open.empty()) {
                component.parent = open.back();
                // The size before the push is the index the new component is about to get.
                // Components thus lie in the order of their BEGIN lines, a parent before its
                // children.
                out.components_[open.back()].children.push_back(out.components_.size());
            }
            open.push_back(out.components_.size());
            out.components_.push_back(std::move(component));
        } else if (line.name == "END") {
            // An END may close only the innermost open component, so BEGIN:A, BEGIN:B, END:A is
            // refused.
            if (open.empty() || out.components_[open.back()].name != componentName(line.value()))
                return fail("its components are not nested properly");
            out.components_[open.back()].last = i;
            open.pop_back();
        } else if (!open.empty()) {
            out.components_[open.back()].properties.push_back(i);
        }
    }
    if (!open.empty()) return fail("a component in it is not closed");
    return out;
}

std::vector<std::size_t> IcsText::topComponents() const {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < components_.size(); ++i)
        if (!components_[i].parent) out.push_back(i);
    return out;
}

bool IcsText::holdsLinesOutsideComponents() const {
    std::size_t depth = 0;
    for (const Line& line : lines_) {
        // read() has refused any END without its BEGIN, so the depth cannot drop below zero.
        if (line.name == "BEGIN") ++depth;
        else if (line.name == "END") --depth;
        else if (depth == 0 && line.unfolded.find_first_not_of(" \t") != std::string::npos) return true;
    }
    return false;
}

std::optional<std::size_t> IcsText::property(std::size_t component, std::string_view name) const {
    for (const std::size_t line : components_[component].properties)
        if (lines_[line].name == name) return line;
    return std::nullopt;
}

// A later call for the same line wins, and empty content removes the line just as remove() does.
void IcsText::replace(std::size_t line, std::string content) { replaced_[line] = std::move(content); }

void IcsText::remove(std::size_t line) { replaced_[line].clear(); }

// Several insertions before one line come out in the order of the calls. The index must name an
// existing line, since text() visits no others.
void IcsText::insertBefore(std::size_t line, std::string content) { inserted_[line].push_back(std::move(content)); }

// The range takes in nested components too. Insertions already recorded before any of these lines,
// the BEGIN included, are dropped with them; one made after this call would still be written.
void IcsText::removeComponent(std::size_t component) {
    for (std::size_t line = components_[component].first; line <= components_[component].last; ++line) remove(line);
    for (std::size_t line = components_[component].first; line <= components_[component].last; ++line)
        inserted_.erase(line);
}

std::string IcsText::text() const {
    std::string out;
    out.reserve(text_.size() + 1024);
    const auto breakOf = [&](const Line& line) -> std::string_view {
        return line.lineBreak.empty() ? std::string_view(defaultBreak_) : line.lineBreak;
    };
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const Line& line = lines_[i];
        if (const auto before = inserted_.find(i); before != inserted_.end())
            for (const std::string& content : before->second) out += folded(content, breakOf(line));
        const auto instead = replaced_.find(i);
        // Insertions are written whether or not the line itself stays, so removing a line does not
        // take away what was put before it.
        if (instead == replaced_.end()) {
            out.append(text_, line.begin, line.end - line.begin);
        } else if (!instead->second.empty()) {
            out += folded(instead->second, breakOf(line));
            // A last line without a line break stays without one.
            if (line.lineBreak.empty()) out.resize(out.size() - defaultBreak_.size());
        }
    }
    return out;
}

// Continuation lines carry 74 bytes because their leading space counts towards the 75: 200 ASCII
// bytes become pieces of 75, 74 and 51. Empty content still gives one line break. Stopping the cut
// at one byte keeps the loop advancing even through malformed UTF-8.
std::string IcsText::folded(std::string_view content, std::string_view lineBreak) {
    std::string out;
    std::size_t limit = 75;
    for (std::size_t at = 0;;) {
        std::size_t n = std::min(limit, content.size() - at);
        // Never cut before a UTF-8 continuation byte: a character stays on one line.
        while (at + n < content.size() && n > 1 && (static_cast<unsigned char>(content[at + n]) & 0xC0) == 0x80) --n;
        out.append(content.substr(at, n));
        out.append(lineBreak);
        at += n;
        if (at >= content.size()) break;
        out += ' ';
        limit = 74;
    }
    return out;
}

std::string IcsText::escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
        case '\\': out += "\\\\"; break;
        case ';': out += "\\;"; break;
        case ',': out += "\\,"; break;
        case '\n': out += "\\n"; break;
        // A CR before LF is skipped because the LF writes the escape: "a\r\nb" gives one \n, and a
        // lone CR gives one as well.
        case '\r':
            if (i + 1 >= text.size() || text[i + 1] != '\n') out += "\\n";
            break;
        default:
            // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed,
            // and would be dropped as control characters.
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F) break;
            out += c;
        }
    }
    return out;
}

} // namespace nembit
