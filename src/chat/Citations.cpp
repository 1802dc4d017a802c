#include "chat/Citations.h"

#include "base/Text.h"
#include "outputs/MarkdownExport.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <map>
#include <memory>

namespace nembit {

namespace {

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

struct Token {
    std::string text;
    std::optional<std::string> handle;
    std::string time;
};

std::vector<Token> tokens(std::string_view answer) {
    std::vector<Token> found;
    const icu::RegexPattern* pattern = citationPattern();
    if (!pattern) return found;
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(icu::StringPiece(answer.data(), answer.size()));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
    if (U_FAILURE(status)) return found;
    while (matcher->find(status) && U_SUCCESS(status)) {
        Token token;
        token.text = utf8(matcher->group(0, status));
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
    if (text.empty() || text.front() == ' ' || (text.front() >= '\t' && text.front() <= '\r')) return std::nullopt;
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", locale_t(0));
    char* end = nullptr;
    const double value = cLocale ? strtod_l(text.c_str(), &end, cLocale) : std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size()) return std::nullopt;
    return value;
}

// Gives `[start, end)` of the text the link, splitting the styled runs it
// crosses and adding linked runs over the plain text between them.
void setLink(StyledText& styled, std::size_t start, std::size_t end, const std::string& link) {
    std::vector<StyledText::Run> out;
    out.reserve(styled.runs.size() + 3);
    std::size_t covered = start;
    auto plainLinked = [&](std::size_t from, std::size_t to) {
        StyledText::Run run;
        run.start = from;
        run.end = to;
        run.link = link;
        out.push_back(run);
    };
    for (const StyledText::Run& run : styled.runs) {
        if (run.end <= start) {
            out.push_back(run);
            continue;
        }
        if (run.start >= end) {
            if (covered < end) plainLinked(covered, end);
            covered = end;
            out.push_back(run);
            continue;
        }
        if (run.start < start) {
            StyledText::Run left = run;
            left.end = start;
            out.push_back(left);
        }
        const std::size_t from = std::max(run.start, start);
        const std::size_t to = std::min(run.end, end);
        if (covered < from) plainLinked(covered, from);
        StyledText::Run middle = run;
        middle.start = from;
        middle.end = to;
        middle.link = link;
        out.push_back(middle);
        covered = to;
        if (run.end > end) {
            StyledText::Run right = run;
            right.start = end;
            out.push_back(right);
        }
    }
    if (covered < end) plainLinked(covered, end);
    styled.runs = std::move(out);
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
    const Source* lone = sources.size() == 1 ? &sources.front() : nullptr;

    Reading reading;
    for (Token& token : tokens(answer)) {
        const Source* source = lone;
        if (token.handle) {
            const auto it = byHandle.find(*token.handle);
            source = it == byHandle.end() ? nullptr : it->second;
        }
        if (!source) {
            reading.refused.push_back({std::move(token.text), Refusal::unknownHandle});
            continue;
        }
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
            reading.refused.push_back({std::move(token.text), Refusal::outsideRecording});
            continue;
        }
        reading.resolved.push_back({std::move(token.text), source->id, *time});
    }
    return reading;
}

std::optional<std::string> Citations::uncheckedNote(const std::vector<Resolved>& resolved,
                                                    const std::vector<Refused>& refused) {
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
    std::erase_if(styled.runs, [](const StyledText::Run& run) {
        return !run.strong && !run.emphasis && !run.code && !run.strikethrough && !run.underline;
    });
    if (!linked) return styled;
    std::size_t cursor = 0;
    for (const Resolved& citation : reading.resolved) {
        const auto link = recordingLink(citation.recordingId, citation.time);
        if (!link) continue;
        if (cursor >= styled.text.size()) break;
        const std::size_t at = styled.text.find(citation.token, cursor);
        if (at == std::string::npos || citation.token.empty()) continue;
        setLink(styled, at, at + citation.token.size(), *link);
        cursor = at + citation.token.size();
    }
    return styled;
}

std::optional<std::string> Citations::recordingLink(const Uuid& recordingId, double seconds) {
    if (!std::isfinite(seconds) || std::fabs(seconds) > 9.0e15) return std::nullopt;
    return std::string(kScheme) + "://" + std::string(kHost) + "/" + recordingId.toString() +
           "?t=" + std::to_string(std::llround(seconds));
}

std::optional<std::pair<Uuid, double>> Citations::parseRecordingLink(std::string_view url) {
    const std::string prefix = std::string(kScheme) + "://";
    if (url.substr(0, prefix.size()) != prefix) return std::nullopt;
    std::string_view rest = url.substr(prefix.size());
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    std::string_view query;
    if (const auto mark = rest.find('?'); mark != std::string_view::npos) {
        query = rest.substr(mark + 1);
        rest = rest.substr(0, mark);
    }
    const auto slash = rest.find('/');
    const std::string_view host = rest.substr(0, slash);
    if (host != kHost) return std::nullopt;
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
        if (percentDecoded(item.substr(0, eq)) != "t") continue;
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
    if (parts.size() != 2 && parts.size() != 3) return std::nullopt;
    std::vector<long> values;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0 && parts[i].size() != 2) return std::nullopt;
        const auto value = number(parts[i]);
        if (!value) return std::nullopt;
        values.push_back(*value);
    }
    if (parts.size() == 2) {
        if (values[0] > 999 || values[1] > 59) return std::nullopt;
        return sign * static_cast<double>(values[0] * 60 + values[1]);
    }
    if (parts[0].size() > 2 || values[0] > 23 || values[1] > 59 || values[2] > 59) return std::nullopt;
    return sign * static_cast<double>(values[0] * 3600 + values[1] * 60 + values[2]);
}

std::string Citations::formatTime(double seconds) {
    if (!std::isfinite(seconds) || std::fabs(seconds) > 9.0e15) return "0:00";
    const long long whole = static_cast<long long>(std::floor(seconds));
    const long long s = whole < 0 ? -whole : whole;
    char buffer[64];
    if (s < 3600)
        std::snprintf(buffer, sizeof buffer, "%s%lld:%02lld", whole < 0 ? "-" : "", s / 60, s % 60);
    else
        std::snprintf(buffer, sizeof buffer, "%s%lld:%02lld:%02lld", whole < 0 ? "-" : "", s / 3600, (s / 60) % 60,
                      s % 60);
    return buffer;
}

std::string Citations::handle(int index) { return "R" + std::to_string(index + 1); }

std::string_view Citations::explanation(Refusal reason) {
    switch (reason) {
        case Refusal::unknownHandle: return "named a recording that was not in the material";
        case Refusal::outsideRecording: return "points past the end of its recording";
        case Refusal::noCitableMoments: return "names a recording with no timing information";
        case Refusal::unreadableTime: return "did not give a readable time";
    }
    return {};
}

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
    for (Refusal r : {Refusal::unknownHandle, Refusal::outsideRecording, Refusal::noCitableMoments,
                      Refusal::unreadableTime})
        if (rawValue(r) == raw) return r;
    return std::nullopt;
}

} // namespace nembit
