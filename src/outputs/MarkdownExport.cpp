#include "outputs/MarkdownExport.h"

#include "outputs/NotesDocument.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <vector>

namespace nembit {

namespace {

bool isMark(char c) { return std::string_view("\\`*_[]<>&|~").find(c) != std::string_view::npos; }

bool isAsciiPunctuation(char c) { return c > 0x20 && c < 0x7f && std::ispunct(static_cast<unsigned char>(c)); }

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The offset of a block-opening character at a line's start ("#", ">", "-",
// "+", "=", or the "." or ")" after a number), after at most three spaces.
std::size_t blockOpener(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && i < 3 && line[i] == ' ') ++i;
    if (i >= line.size()) return std::string_view::npos;
    if (std::string_view("#>-+=").find(line[i]) != std::string_view::npos) return i;
    std::size_t digits = i;
    while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits]))) ++digits;
    if (digits > i && digits < line.size() && (line[digits] == '.' || line[digits] == ')')) return digits;
    return std::string_view::npos;
}

// Whether a line starts with four columns of indentation before its text,
// which Markdown reads as a code block.
bool opensCodeBlock(std::string_view line) {
    std::size_t column = 0;
    std::size_t i = 0;
    for (; i < line.size() && (line[i] == ' ' || line[i] == '\t'); ++i) column += line[i] == '\t' ? 4 - column % 4 : 1;
    return column >= 4 && i < line.size() && line[i] != '\n' && line[i] != '\r';
}

// ---- Inline Markdown

struct Style {
    bool strong = false;
    bool emphasis = false;
    bool code = false;
    bool strikethrough = false;
    std::string link;
    bool plain() const { return !strong && !emphasis && !code && !strikethrough && link.empty(); }
};

class InlineParser {
public:
    explicit InlineParser(std::string_view source) : s_(source) {}

    StyledText run() {
        parse(0, s_.size(), Style{});
        return std::move(out_);
    }

private:
    void emit(std::string_view text, const Style& style) {
        if (text.empty()) return;
        const std::size_t start = out_.text.size();
        out_.text.append(text);
        if (style.plain()) return;
        if (!out_.runs.empty()) {
            StyledText::Run& last = out_.runs.back();
            if (last.end == start && last.strong == style.strong && last.emphasis == style.emphasis &&
                last.code == style.code && last.strikethrough == style.strikethrough && last.link == style.link) {
                last.end = out_.text.size();
                return;
            }
        }
        out_.runs.push_back({start, out_.text.size(), style.strong, style.emphasis, style.code, style.strikethrough,
                             false, style.link});
    }

    // The closing delimiter for one opened at `from`, within [from, end).
    // When none follows one point, none follows any later point before the
    // same end, so a text of many unclosed marks is scanned once per mark kind.
    std::size_t closer(std::string_view delimiter, std::size_t from, std::size_t end) {
        return unlessFailedBefore(unclosedFrom_, std::make_pair(std::string(delimiter), end), from,
                                  [&] { return scanForCloser(delimiter, from, end); });
    }

    // `scan()`, unless a scan with the same key already failed from a point
    // at or before `from`; failures are remembered by their earliest point.
    template <typename Key, typename Scan>
    static std::size_t unlessFailedBefore(std::map<Key, std::size_t>& failedFrom, Key key, std::size_t from,
                                          Scan&& scan) {
        if (const auto failed = failedFrom.find(key); failed != failedFrom.end() && from >= failed->second)
            return std::string_view::npos;
        const std::size_t found = scan();
        if (found == std::string_view::npos) {
            auto [it, fresh] = failedFrom.try_emplace(std::move(key), from);
            if (!fresh) it->second = std::min(it->second, from);
        }
        return found;
    }

    std::size_t scanForCloser(std::string_view delimiter, std::size_t from, std::size_t end) {
        for (std::size_t i = from; i + delimiter.size() <= end; ++i) {
            if (s_[i] == '\\') {
                ++i;
                continue;
            }
            if (s_[i] == '`') { // code spans bind tighter than emphasis
                const std::size_t skip = codeSpanEnd(i, end);
                if (skip != std::string_view::npos) {
                    i = skip - 1;
                    continue;
                }
            }
            if (s_.compare(i, delimiter.size(), delimiter) != 0) continue;
            if (i == from || isSpace(s_[i - 1])) continue;
            // A single mark is not half of a double one.
            if (delimiter.size() == 1 && i + 1 < end && s_[i + 1] == delimiter[0]) {
                ++i;
                continue;
            }
            return i;
        }
        return std::string_view::npos;
    }

    std::size_t runLength(std::size_t i, std::size_t end, char c) const {
        std::size_t n = 0;
        while (i + n < end && s_[i + n] == c) ++n;
        return n;
    }

    // One past the code span that starts at `i`, or npos; a run length with
    // no partner after one point has none after any later point either.
    std::size_t codeSpanEnd(std::size_t i, std::size_t end) {
        const std::size_t n = runLength(i, end, '`');
        return unlessFailedBefore(unpairedFrom_, std::make_pair(n, end), i,
                                  [&] { return scanForCodeSpanEnd(i, n, end); });
    }

    std::size_t scanForCodeSpanEnd(std::size_t i, std::size_t n, std::size_t end) const {
        for (std::size_t j = i + n; j < end;) {
            if (s_[j] != '`') {
                ++j;
                continue;
            }
            const std::size_t m = runLength(j, end, '`');
            if (m == n) return j + m;
            j += m;
        }
        return std::string_view::npos;
    }

    void parse(std::size_t i, std::size_t end, const Style& style) {
        // Styles nested past any real use stay text, so the recursion stays shallow.
        if (depth_ >= kMaxDepth) {
            emit(s_.substr(i, end - i), style);
            return;
        }
        ++depth_;
        parseRange(i, end, style);
        --depth_;
    }

    void parseRange(std::size_t i, std::size_t end, const Style& style) {
        std::size_t literal = i;
        const auto flush = [&](std::size_t upTo) {
            emit(s_.substr(literal, upTo - literal), style);
        };
        while (i < end) {
            const char c = s_[i];
            if (c == '\\' && i + 1 < end && isAsciiPunctuation(s_[i + 1])) {
                flush(i);
                emit(s_.substr(i + 1, 1), style);
                i += 2;
                literal = i;
                continue;
            }
            if (c == '`') {
                const std::size_t n = runLength(i, end, '`');
                const std::size_t close = codeSpanEnd(i, end);
                if (close == std::string_view::npos) {
                    i += n;
                    continue;
                }
                flush(i);
                Style code = style;
                code.code = true;
                emit(s_.substr(i + n, close - n - (i + n)), code);
                i = close;
                literal = i;
                continue;
            }
            if (c == '[') {
                if (const auto found = link(i, end)) {
                    flush(i);
                    Style linked = style;
                    linked.link = found->destination;
                    parse(i + 1, found->textEnd, linked);
                    i = found->next;
                    literal = i;
                    continue;
                }
            }
            if (c == '<') {
                const std::size_t close = angles_.find(s_, i + 1);
                if (close != std::string_view::npos && close < end) {
                    const std::string_view inside = s_.substr(i + 1, close - i - 1);
                    const std::size_t colon = inside.find(':');
                    const bool spaced = inside.find_first_of(" \t\n<") != std::string_view::npos;
                    if (colon != std::string_view::npos && colon > 0 && !spaced &&
                        std::isalpha(static_cast<unsigned char>(inside[0]))) {
                        flush(i);
                        Style linked = style;
                        linked.link = std::string(inside);
                        emit(inside, linked);
                        i = close + 1;
                        literal = i;
                        continue;
                    }
                }
            }
            if (c == '*' || c == '_' || c == '~') {
                const bool twice = i + 1 < end && s_[i + 1] == c;
                if (c == '~' && !twice) {
                    ++i;
                    continue;
                }
                const std::size_t width = twice ? 2 : 1;
                const bool intraword = c == '_' && i > 0 && std::isalnum(static_cast<unsigned char>(s_[i - 1]));
                const bool opens = i + width < end && !isSpace(s_[i + width]) && !intraword;
                const std::string_view delimiter = s_.substr(i, width);
                const std::size_t close = opens ? closer(delimiter, i + width, end) : std::string_view::npos;
                if (close == std::string_view::npos) {
                    i += width;
                    continue;
                }
                flush(i);
                Style inner = style;
                if (c == '~') inner.strikethrough = true;
                else if (twice) inner.strong = true;
                else inner.emphasis = true;
                parse(i + width, close, inner);
                i = close + width;
                literal = i;
                continue;
            }
            ++i;
        }
        flush(end);
    }

    struct Link {
        std::size_t textEnd;
        std::string destination;
        std::size_t next;
    };
    // "[text](destination)" starting at `open`.
    std::optional<Link> link(std::size_t open, std::size_t end) {
        const std::size_t close = matchingBracket(open);
        if (close == std::string_view::npos || close >= end || close + 1 >= end || s_[close + 1] != '(')
            return std::nullopt;
        const std::size_t destinationEnd = parens_.find(s_, close + 2);
        if (destinationEnd == std::string_view::npos || destinationEnd >= end) return std::nullopt;
        std::string_view destination = s_.substr(close + 2, destinationEnd - close - 2);
        while (!destination.empty() && isSpace(destination.front())) destination.remove_prefix(1);
        while (!destination.empty() && isSpace(destination.back())) destination.remove_suffix(1);
        if (destination.size() >= 2 && destination.front() == '<' && destination.back() == '>')
            destination = destination.substr(1, destination.size() - 2);
        if (destination.find_first_of(" \t\n") != std::string_view::npos) return std::nullopt;
        return Link{close, std::string(destination), destinationEnd + 1};
    }

    // The "]" that closes the "[" at `open` (backslash escapes skipped), or
    // npos. Pairs are found once for the whole text, so a text of many "["
    // is matched in one pass rather than one scan per bracket.
    std::size_t matchingBracket(std::size_t open) {
        if (!bracketsPaired_) {
            bracketsPaired_ = true;
            std::vector<std::size_t> unclosed;
            for (std::size_t j = 0; j < s_.size(); ++j) {
                if (s_[j] == '\\') {
                    ++j;
                } else if (s_[j] == '[') {
                    unclosed.push_back(j);
                } else if (s_[j] == ']' && !unclosed.empty()) {
                    brackets_.push_back({unclosed.back(), j});
                    unclosed.pop_back();
                }
            }
            std::sort(brackets_.begin(), brackets_.end());
        }
        const auto it = std::lower_bound(brackets_.begin(), brackets_.end(), open,
                                         [](const auto& pair, std::size_t at) { return pair.first < at; });
        return it != brackets_.end() && it->first == open ? it->second : std::string_view::npos;
    }

    // The first `mark` at or after a point. The answer for one point holds
    // for every later point up to it, so repeated searches over a text with
    // no such mark cost one scan, not one each.
    struct NextMark {
        char mark;
        std::size_t from = std::string_view::npos;
        std::size_t found = std::string_view::npos;
        std::size_t find(std::string_view s, std::size_t at) {
            if (from == std::string_view::npos || at < from || at > found) {
                from = at;
                found = s.find(mark, at);
            }
            return found;
        }
    };

    std::string_view s_;
    StyledText out_;
    bool bracketsPaired_ = false;
    // Each closed "[" in text order with its closing "]".
    std::vector<std::pair<std::size_t, std::size_t>> brackets_;
    NextMark parens_{')'};
    NextMark angles_{'>'};
    std::map<std::pair<std::string, std::size_t>, std::size_t> unclosedFrom_;
    std::map<std::pair<std::size_t, std::size_t>, std::size_t> unpairedFrom_;
    static constexpr int kMaxDepth = 32;
    int depth_ = 0;
};

} // namespace

std::string MarkdownExport::escaped(std::string_view text, bool atLineStart) {
    std::string out;
    out.reserve(text.size() + 8);
    std::size_t lineStart = 0;
    std::size_t opener = atLineStart ? blockOpener(text) : std::string_view::npos;
    bool indented = atLineStart && opensCodeBlock(text);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Its first blank as a character reference, so the line stays text
        // and shows the same.
        if (indented && i == lineStart) {
            out += c == '\t' ? "&#9;" : "&#32;";
            continue;
        }
        if (isMark(c) || i - lineStart == opener) out.push_back('\\');
        out.push_back(c);
        if (c == '\n') {
            lineStart = i + 1;
            opener = blockOpener(text.substr(lineStart));
            indented = opensCodeBlock(text.substr(lineStart));
        }
    }
    return out;
}

std::string MarkdownExport::render(const AudioRecordingSession& recording) {
    const NotesDocument document = NotesDocument::make(recording);
    std::string out;
    out.reserve(4096);
    for (const NotesDocument::Line& line : document.lines) {
        switch (line.kind) {
            case NotesDocument::Kind::title: out += "# "; break;
            case NotesDocument::Kind::heading: out += "## "; break;
            case NotesDocument::Kind::bullet: out += "- "; break;
            case NotesDocument::Kind::rule: out += "---"; break;
            case NotesDocument::Kind::footer: out += "*"; break;
            case NotesDocument::Kind::text: break;
        }
        for (const NotesDocument::Piece& piece : line.pieces) {
            // "**" next to a blank is not read as bold, so blanks at either end stay outside the marks.
            std::string_view text = piece.text;
            std::string_view after;
            if (piece.bold) {
                const std::size_t first = std::min(text.find_first_not_of(" \t"), text.size());
                std::string_view blanks = text.substr(0, first);
                // Blanks that start a line could indent it into a code block.
                if (!blanks.empty() && (out.empty() || out.back() == '\n')) {
                    out += blanks[0] == '\t' ? "&#9;" : "&#32;";
                    blanks.remove_prefix(1);
                }
                out += blanks;
                if (first == text.size()) continue;
                const std::size_t last = text.find_last_not_of(" \t");
                after = text.substr(last + 1);
                text = text.substr(first, last + 1 - first);
                out += "**";
            }
            // After a line's marks ("- ", "[x] ", "**") a "#" or "1." would still open a block.
            const bool atStart = out.empty() || out.back() == '\n' || out.back() == ' ' || out.back() == '*';
            out += piece.fromRecording ? escaped(text, atStart) : std::string(text);
            if (piece.bold) {
                out += "**";
                out += after;
            }
        }
        if (line.kind == NotesDocument::Kind::footer) out += "*";
        out += "\n";
    }
    return out;
}

StyledText MarkdownExport::attributedInlineMarkdown(std::string_view text) { return InlineParser(text).run(); }

StyledText MarkdownExport::underlineLinks(StyledText text) {
    for (StyledText::Run& run : text.runs)
        if (!run.link.empty()) run.underline = true;
    return text;
}

} // namespace nembit
