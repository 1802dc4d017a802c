/*
 * Reads bracketed recording-and-time marks out of an answer, checks them and turns the good ones
 * into links. resolve() takes the raw answer through tokens() and sorts each mark into resolved or
 * refused; displayText() then renders the Markdown, drops its own links and looks the resolved
 * marks up again in the rendered text. It and questionText() both collect ordered ranges and leave
 * it to setLinks() to merge them into the styled runs. recordingLink() and parseRecordingLink()
 * write and read the same URL form, so a change to one needs the other.
 */
#include "chat/Citations.h"

#include "base/Text.h"
#include "outputs/MarkdownExport.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <map>
#include <memory>
#include <set>

namespace nembit {

namespace {

// Group 1 is the optional handle, a capital R with one to three digits; group 2 is the time as
// written, matched lazily so that spaces before the bracket stay out of it. The time may be any
// text of up to 24 characters: "[R1 @ soon]" matches here and is refused later, which lets it be
// counted.
constexpr const char* kPattern = "\\[\\s*(R\\d{1,3})?\\s*@\\s*([^\\]\\n]{1,24}?)\\s*\\]";
constexpr std::string_view kScheme = "nembit";
constexpr std::string_view kHost = "recording";

// Compiled once; none when it cannot be compiled, and then nothing reads as a citation.
const icu::RegexPattern* citationPattern() {
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError;
        std::unique_ptr<icu::RegexPattern> compiled(
            icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(kPattern), 0, parseError, status));
        if (U_FAILURE(status)) compiled.reset();
        return compiled;
    }();
    return pattern.get();
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// One match as found, not yet checked. An unset handle means the brackets named no recording.
struct Token {
    std::string text;
    std::optional<std::string> handle;
    std::string time;
};

std::vector<Token> tokens(std::string_view answer) {
    std::vector<Token> found;
    const icu::RegexPattern* pattern = citationPattern();
    if (!pattern) return found;
    // The matcher refers to this string instead of copying it, so it has to live as long as the
    // matcher.
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(icu::StringPiece(answer.data(), answer.size()));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
    if (U_FAILURE(status)) return found;
    while (matcher->find(status) && U_SUCCESS(status)) {
        Token token;
        token.text = utf8(matcher->group(0, status));
        // A start of -1 tells that the group took no part in the match; group() alone would give
        // an empty string, which would look like a handle.
        if (matcher->start(1, status) >= 0) token.handle = utf8(matcher->group(1, status));
        token.time = utf8(matcher->group(2, status));
        found.push_back(std::move(token));
    }
    return found;
}

bool isAsciiDigits(std::string_view part) {
    if (part.empty()) return false;
    for (char c : part)
        if (c < '0' || c > '9') return false;
    return true;
}

// Small whole numbers only: a part longer than nine digits is far beyond every limit.
std::optional<long> number(std::string_view part) {
    if (!isAsciiDigits(part)) return std::nullopt;
    std::size_t i = 0;
    while (i + 1 < part.size() && part[i] == '0') ++i;
    // Leading zeros go before the length test, so "0000000012" counts as two digits and reads as
    // 12.
    part.remove_prefix(i);
    if (part.size() > 9) return 1000000000L;
    long value = 0;
    for (char c : part) value = value * 10 + (c - '0');
    return value;
}

// The text with every "%XX" escape decoded, as a URL's query item reads.
std::string percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Two hex digits must follow: "%74" becomes 7 * 16 + 4 = 116, the letter t. An incomplete
        // or malformed escape is copied as it stands, and so is "+".
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// A whole number in the C locale, as strtod reads it; no white space around it.
std::optional<double> cNumber(const std::string& text) {
    // strtod skips leading white space by itself, so it has to be turned away here; trailing
    // characters are caught by the end check below.
    if (text.empty() || text.front() == ' ' || (text.front() >= '\t' && text.front() <= '\r')) return std::nullopt;
    // Under a process locale with a decimal comma, plain strtod would stop at the point in "1.5".
    // It serves only when the C locale cannot be created.
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", locale_t(0));
    char* end = nullptr;
    const double value = cLocale ? strtod_l(text.c_str(), &end, cLocale) : std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size()) return std::nullopt;
    return value;
}

// Byte offsets into the styled text, with the end exclusive.
struct LinkRange {
    std::size_t start = 0;
    std::size_t end = 0;
    std::string link;
};

// Gives each range of `links` (in order, not overlapping) its link, splitting
// the styled runs it crosses and adding linked runs over the plain text
// between them; one pass over runs and ranges together.
void setLinks(StyledText& styled, const std::vector<LinkRange>& links) {
    if (links.empty()) return;
    std::vector<StyledText::Run> out;
    out.reserve(styled.runs.size() + 3 * links.size());
    std::size_t next = 0; // the first range that does not end before the current point
    auto skipEndedBefore = [&](std::size_t at) {
        while (next < links.size() && links[next].end <= at) ++next;
    };
    // Plain text [from, to): a linked run over each part of it in a range.
    auto plainLinks = [&](std::size_t from, std::size_t to) {
        skipEndedBefore(from);
        // Walks with its own index and leaves `next` alone, because a range that starts in this
        // plain stretch may reach into the run after it.
        for (std::size_t i = next; i < links.size() && links[i].start < to; ++i) {
            StyledText::Run run;
            run.start = std::max(from, links[i].start);
            run.end = std::min(to, links[i].end);
            run.link = links[i].link;
            out.push_back(std::move(run));
        }
    };
    std::size_t covered = 0;
    for (const StyledText::Run& run : styled.runs) {
        if (covered < run.start) plainLinks(covered, run.start);
        // An empty run covers no text, so it is passed through without being split.
        if (run.start >= run.end) {
            out.push_back(run);
            continue;
        }
        // The run in pieces at every range boundary inside it.
        for (std::size_t at = run.start; at < run.end;) {
            // With ended ranges skipped, the next one either covers `at` or starts after it, so
            // each piece is at least one byte long and the loop moves on. A bold run [0, 10) with
            // a link over [4, 6) becomes [0, 4), a linked [4, 6) and [6, 10), all bold.
            skipEndedBefore(at);
            StyledText::Run piece = run;
            piece.start = at;
            if (next < links.size() && links[next].start <= at) {
                piece.end = std::min(run.end, links[next].end);
                piece.link = links[next].link;
            } else {
                piece.end = next < links.size() ? std::min(run.end, links[next].start) : run.end;
            }
            at = piece.end;
            out.push_back(std::move(piece));
        }
        covered = std::max(covered, run.end);
    }
    // npos stands for the end of the text here, since each added run is cut to the end of its
    // range.
    plainLinks(covered, std::string::npos);
    styled.runs = std::move(out);
}

// Only the text is lowered, so the prefix must be given in lower case.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The bare web addresses in [from, to) of `text`. An address starts a word and
// runs to white space or "<"; closing punctuation and an unmatched ")" after
// it belong to the sentence, as a reader takes them.
void bareWebAddresses(std::string_view text, std::size_t from, std::size_t to, std::vector<LinkRange>& out) {
    for (std::size_t i = from; i < to; ++i) {
        const std::string_view rest = text.substr(i, to - i);
        if (!startsWithIgnoringCase(rest, "http://") && !startsWithIgnoringCase(rest, "https://")) continue;
        // Looks at the whole text, even before `from`, so a scheme glued to the end of a preceding
        // word is not taken as an address.
        if (i > 0 && std::isalnum(static_cast<unsigned char>(text[i - 1]))) continue;
        std::size_t end = i;
        while (end < to && !isAsciiSpace(text[end]) && text[end] != '<') ++end;
        // Trims one character at a time. An ending of "c_(d))." loses the full stop, then one
        // bracket because there are two closing to one opening, and stays at "c_(d)". The slash
        // that ends the scheme is not trimmed, so `end` cannot run back past it.
        for (;;) {
            const char last = text[end - 1];
            if (std::string_view("?!.,:;*_~'\"").find(last) != std::string_view::npos) {
                --end;
                continue;
            }
            if (last == ')') {
                const std::string_view address = text.substr(i, end - i);
                if (std::count(address.begin(), address.end(), '(') < std::count(address.begin(), address.end(), ')')) {
                    --end;
                    continue;
                }
            }
            break;
        }
        const std::string_view address = text.substr(i, end - i);
        if (Citations::isWebAddress(address)) out.push_back({i, end, std::string(address)});
        // The loop's own increment then resumes at `end`, whether or not the address was accepted.
        i = end - 1;
    }
}

} // namespace

const Citations::Reading& Citations::Reading::empty() {
    static const Reading none;
    return none;
}

Citations::Reading Citations::resolve(std::string_view answer, const std::vector<Source>& sources) {
    if (!citationPattern()) return Reading::empty();
    std::map<std::string, const Source*, std::less<>> byHandle;
    for (const Source& source : sources) byHandle[source.handle] = &source;
    // Stands in only for a mark without a handle. A handle that is not found is refused even when
    // there is a single source.
    const Source* lone = sources.size() == 1 ? &sources.front() : nullptr;

    Reading reading;
    for (Token& token : tokens(answer)) {
        const Source* source = lone;
        if (token.handle) {
            const auto it = byHandle.find(*token.handle);
            source = it == byHandle.end() ? nullptr : it->second;
        }
        if (!source) {
            // Also the outcome for a mark without a handle when there are no sources or several.
            reading.refused.push_back({std::move(token.text), Refusal::unknownHandle});
            continue;
        }
        // The first check to fail gives the reason, so a mark with both an unknown handle and an
        // unreadable time counts as unknownHandle.
        const auto time = parseTime(token.time);
        if (!time) {
            reading.refused.push_back({std::move(token.text), Refusal::unreadableTime});
            continue;
        }
        if (!source->hasCitableMoments) {
            reading.refused.push_back({std::move(token.text), Refusal::noCitableMoments});
            continue;
        }
        // Written so that a length that is not a number holds no moment at all.
        if (!(*time >= 0 && *time <= source->duration)) {
            // Negative times end up here too: "-0:05" reads as -5. A time equal to the duration
            // still holds.
            reading.refused.push_back({std::move(token.text), Refusal::outsideRecording});
            continue;
        }
        // The token keeps its exact text because displayText() finds the citation again by
        // searching for it.
        reading.resolved.push_back({std::move(token.text), source->id, *time});
    }
    return reading;
}

std::optional<std::string> Citations::uncheckedNote(const std::vector<Resolved>& resolved,
                                                    const std::vector<Refused>& refused) {
    // Two resolved and one refused give "3 citations, 1 could not be checked (...).", with the
    // reason of the first refusal only.
    const std::size_t n = resolved.size() + refused.size();
    if (n < 1) return std::nullopt;
    std::string note = std::to_string(n) + (n == 1 ? " citation" : " citations");
    if (!refused.empty())
        note += ", " + std::to_string(refused.size()) + " could not be checked (" +
                std::string(explanation(refused.front().reason)) + ")";
    return note + ".";
}

StyledText Citations::displayText(std::string_view answer, const Reading& reading, bool linked) {
    StyledText styled = MarkdownExport::attributedInlineMarkdown(answer);
    // No link the AI wrote survives, whatever its form: only checked citations link.
    for (StyledText::Run& run : styled.runs) run.link.clear();
    // Comes after the links are cleared: a run that was nothing but a link now says nothing and is
    // dropped.
    std::erase_if(styled.runs, [](const StyledText::Run& run) {
        return !run.strong && !run.emphasis && !run.code && !run.strikethrough && !run.underline;
    });
    if (!linked) return styled;
    std::vector<LinkRange> links;
    // A token not found from one point is not found from any later one, so
    // each distinct missing token is searched for once.
    std::set<std::string_view> missing;
    // Each search starts after the previous hit, so when the same mark occurs twice the second
    // citation links the second occurrence. This also yields the ranges in order and without
    // overlap, as setLinks() needs.
    std::size_t cursor = 0;
    for (const Resolved& citation : reading.resolved) {
        const auto link = recordingLink(citation.recordingId, citation.time);
        if (!link) continue;
        if (cursor >= styled.text.size()) break;
        if (citation.token.empty() || missing.count(citation.token)) continue;
        const std::size_t at = styled.text.find(citation.token, cursor);
        // Markdown may have changed the mark's text. It then stays unlinked, and the cursor stays
        // put for the citations that follow.
        if (at == std::string::npos) {
            missing.insert(citation.token);
            continue;
        }
        links.push_back({at, at + citation.token.size(), *link});
        cursor = at + citation.token.size();
    }
    setLinks(styled, links);
    return styled;
}

StyledText Citations::questionText(std::string_view question) {
    StyledText styled = MarkdownExport::attributedInlineMarkdown(question);
    // A link elsewhere (a file, a script) keeps its words and loses its target.
    for (StyledText::Run& run : styled.runs)
        if (!run.link.empty() && !isWebAddress(run.link) && !parseRecordingLink(run.link)) run.link.clear();
    // Unlike in displayText(), a link alone is reason enough to keep a run.
    std::erase_if(styled.runs, [](const StyledText::Run& run) {
        return run.link.empty() && !run.strong && !run.emphasis && !run.code && !run.strikethrough && !run.underline;
    });
    // Code and the words of a link are left as they are.
    std::vector<LinkRange> bare;
    // End of the code and links passed so far. Only the gaps between them are searched, so an
    // address inside code stays plain and a link keeps its own target.
    std::size_t at = 0;
    for (const StyledText::Run& run : styled.runs) {
        if (!run.code && run.link.empty()) continue;
        if (run.start > at) bareWebAddresses(styled.text, at, std::min(run.start, styled.text.size()), bare);
        at = std::max(at, run.end);
    }
    if (at < styled.text.size()) bareWebAddresses(styled.text, at, styled.text.size(), bare);
    setLinks(styled, bare);
    // Underlining comes last so that it also reaches the links just added for bare addresses.
    return MarkdownExport::underlineLinks(std::move(styled));
}

bool Citations::isWebAddress(std::string_view url) {
    std::string_view rest;
    if (startsWithIgnoringCase(url, "http://")) rest = url.substr(7);
    else if (startsWithIgnoringCase(url, "https://")) rest = url.substr(8);
    else return false;
    // One space or control character anywhere rejects the address; the bytes of non-ASCII UTF-8
    // characters pass.
    for (char c : url)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return false;
    std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
    // Anything up to the last "@" is user information, not host. "me@:80" leaves ":80", a port
    // without a host, and is rejected.
    if (const auto at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
    return !host.empty() && host.front() != ':';
}

std::optional<std::string> Citations::recordingLink(const Uuid& recordingId, double seconds) {
    // The bound keeps llround() within the range of long long and lies below 2^53, up to which a
    // double holds whole numbers exactly.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 9.0e15) return std::nullopt;
    // Rounds to the nearest second where formatTime() rounds down: 724.9 links to t=725 but is
    // written "12:04".
    return std::string(kScheme) + "://" + std::string(kHost) + "/" + recordingId.toString() +
           "?t=" + std::to_string(std::llround(seconds));
}

std::optional<std::pair<Uuid, double>> Citations::parseRecordingLink(std::string_view url) {
    const std::string prefix = std::string(kScheme) + "://";
    if (url.substr(0, prefix.size()) != prefix) return std::nullopt;
    std::string_view rest = url.substr(prefix.size());
    // The fragment is cut off before the query is looked for, so a "?" after "#" does not start
    // one.
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    std::string_view query;
    if (const auto mark = rest.find('?'); mark != std::string_view::npos) {
        query = rest.substr(mark + 1);
        rest = rest.substr(0, mark);
    }
    const auto slash = rest.find('/');
    const std::string_view host = rest.substr(0, slash);
    if (host != kHost) return std::nullopt;
    // Slashes at either end of the path are dropped, but what remains must be the identifier
    // alone.
    std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    const auto id = Uuid::parse(path);
    if (!id) return std::nullopt;

    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view item = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const auto eq = item.find('=');
        // Names are compared after decoding, so "%74=5" counts as t as well. Other items are
        // passed over.
        if (percentDecoded(item.substr(0, eq)) != "t") continue;
        // The first t decides: if it has no value or an unreadable one, the link is refused and a
        // later t is not tried.
        if (eq == std::string_view::npos) return std::nullopt;
        const auto seconds = cNumber(percentDecoded(item.substr(eq + 1)));
        if (!seconds) return std::nullopt;
        return std::pair{*id, *seconds};
    }
    return std::nullopt;
}

std::optional<double> Citations::parseTime(std::string_view text) {
    const std::string trimmed = text::trimmedSpaces(text);
    std::string_view t = trimmed;
    // The sign is kept apart from the digits because the minutes of "-0:05" are 0 and could not
    // carry it.
    double sign = 1;
    if (!t.empty() && t.front() == '-') {
        sign = -1;
        t.remove_prefix(1);
    }
    std::vector<std::string_view> parts;
    for (std::size_t from = 0;;) {
        const auto colon = t.find(':', from);
        parts.push_back(t.substr(from, colon == std::string_view::npos ? std::string_view::npos : colon - from));
        if (colon == std::string_view::npos) break;
        from = colon + 1;
    }
    // Text without a colon gives one part and is refused here, as is empty text.
    if (parts.size() != 2 && parts.size() != 3) return std::nullopt;
    std::vector<long> values;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // Every part after the first needs exactly two digits: "12:04" reads, "12:4" does not.
        if (i > 0 && parts[i].size() != 2) return std::nullopt;
        const auto value = number(parts[i]);
        if (!value) return std::nullopt;
        values.push_back(*value);
    }
    if (parts.size() == 2) {
        // Without hours the minutes may go up to 999, so "90:00" is 5400 seconds.
        if (values[0] > 999 || values[1] > 59) return std::nullopt;
        return sign * static_cast<double>(values[0] * 60 + values[1]);
    }
    // With hours present the first part is held to two digits and 23, and the minutes to 59.
    if (parts[0].size() > 2 || values[0] > 23 || values[1] > 59 || values[2] > 59) return std::nullopt;
    return sign * static_cast<double>(values[0] * 3600 + values[1] * 60 + values[2]);
}

std::string Citations::formatTime(double seconds) {
    if (!std::isfinite(seconds) || std::fabs(seconds) > 9.0e15) return "0:00";
    // Rounds down, also below zero: 724.9 becomes 724, while -0.5 becomes -1 and is written
    // "-0:01".
    const long long whole = static_cast<long long>(std::floor(seconds));
    // Formatted from the absolute value with the sign printed separately; dividing -5 by 60 would
    // give 0 and lose the minus.
    const long long s = whole < 0 ? -whole : whole;
    char buffer[64];
    // Hours appear from 3600 on: 3599 is "59:59" and 3600 is "1:00:00".
    if (s < 3600)
        std::snprintf(buffer, sizeof buffer, "%s%lld:%02lld", whole < 0 ? "-" : "", s / 60, s % 60);
    else
        std::snprintf(buffer, sizeof buffer, "%s%lld:%02lld:%02lld", whole < 0 ? "-" : "", s / 3600, (s / 60) % 60,
                      s % 60);
    return buffer;
}

// Has to agree with kPattern, which reads up to three digits, so "R999" at index 998 is the last
// handle a citation can name.
std::string Citations::handle(int index) { return "R" + std::to_string(index + 1); }

// These phrases are set in brackets inside the sentence uncheckedNote() builds, hence no capital
// and no full stop.
std::string_view Citations::explanation(Refusal reason) {
    switch (reason) {
        case Refusal::unknownHandle: return "named a recording that was not in the material";
        case Refusal::outsideRecording: return "points past the end of its recording";
        case Refusal::noCitableMoments: return "names a recording with no timing information";
        case Refusal::unreadableTime: return "did not give a readable time";
    }
    return {};
}

// refusalFromRawValue() compares against these strings exactly, so text made before a renaming
// would no longer read back.
std::string_view Citations::rawValue(Refusal reason) {
    switch (reason) {
        case Refusal::unknownHandle: return "unknownHandle";
        case Refusal::outsideRecording: return "outsideRecording";
        case Refusal::noCitableMoments: return "noCitableMoments";
        case Refusal::unreadableTime: return "unreadableTime";
    }
    return {};
}

std::optional<Citations::Refusal> Citations::refusalFromRawValue(std::string_view raw) {
    // A new reason has to be added to this list as well as to the switches, or its raw value would
    // not be recognised. Case counts, and unknown text gives nothing.
    for (Refusal r : {Refusal::unknownHandle, Refusal::outsideRecording, Refusal::noCitableMoments,
                      Refusal::unreadableTime})
        if (rawValue(r) == raw) return r;
    return std::nullopt;
}

} // namespace nembit
