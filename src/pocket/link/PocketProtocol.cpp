/*
 * Turns commands into "&"-separated text and the card's "MCU&" lines into typed replies. On the
 * receiving side, replyLines cuts bytes into lines, tokenize strips the prefix and splits the
 * fields, and Reply::parse picks a reply kind from the first field. Two functions then judge the
 * result: completes matches one reply against the command that was sent, while handshakeVerdict
 * weighs a whole batch of lines. Nothing is remembered between calls, so each answer depends on
 * the arguments alone.
 */
#include "pocket/link/PocketProtocol.h"

#include "base/Text.h"

#include <charconv>
#include <cmath>

namespace nembit {

// The range check comes before the cast, so -1 or 4 gives nullopt instead of an enum value with no
// meaning.
std::optional<PocketWiFiStatus> pocketWiFiStatusFromRaw(std::int64_t raw) {
    if (raw < 0 || raw > 3) return std::nullopt;
    return static_cast<PocketWiFiStatus>(raw);
}

std::string_view rawValue(PocketRecordingMode mode) {
    return mode == PocketRecordingMode::call ? "Call" : "Normal";
}

// Matches the exact spelling written by rawValue. The card's own "CALL" and "CON" fields are
// matched separately in Reply::parse and give nullopt here.
std::optional<PocketRecordingMode> pocketRecordingModeFromRaw(std::string_view raw) {
    if (raw == "Normal") return PocketRecordingMode::conversation;
    if (raw == "Call") return PocketRecordingMode::call;
    return std::nullopt;
}

namespace PocketProtocol {

// Fields go in verbatim, without escaping, so hasSafePayload has to hold first: a deleteFile whose
// first is "a&b" would read "APP&D&a&b&..." and shift every later field by one.
std::string Command::text() const {
    switch (kind) {
    case Kind::sessionKey: return "APP&SK&" + first;
    case Kind::list: return "APP&LIST&" + first;
    case Kind::download: return "APP&U&" + first + "&" + second;
    case Kind::timeSync: return "APP&T&" + cardClockDigits(moment);
    case Kind::deleteFile: return "APP&D&" + first + "&" + second;
    case Kind::battery: return "APP&BAT";
    case Kind::firmware: return "APP&FW";
    case Kind::listDirectories: return "APP&LIST_DIRS";
    case Kind::wifiOn: return "APP&WIFIO";
    case Kind::wifiCredentials: return "APP&WIFI";
    case Kind::wifiStatus: return "APP&WIFIS";
    case Kind::wifiTransfer: return "APP&U&WIFI";
    case Kind::wifiClose: return "APP&WIFIC";
    case Kind::unbind: return "APP&UNBIND";
    case Kind::reset: return "APP&RESET";
    case Kind::bleReset: return "TRA&FBA&HXIBD";
    case Kind::space: return "APP&SPACE";
    case Kind::startRecording: return "APP&STA";
    case Kind::stopRecording: return "APP&STO";
    }
    return {};
}

bool Command::hasSafePayload() const {
    auto safe = [](const std::string& s) {
        // Bytes are read as unsigned because a signed char would make the bytes of non-ASCII
        // letters negative, and the test against 0x20 would reject them.
        for (unsigned char c : s)
            if (c == '&' || c < 0x20 || c == 0x7F) return false;
        // Line breaks beyond ASCII (next line, line and paragraph separators).
        return s.find("\xC2\x85") == std::string::npos && s.find("\xE2\x80\xA8") == std::string::npos &&
               s.find("\xE2\x80\xA9") == std::string::npos && text::isValidUtf8(s);
    };
    return safe(first) && safe(second);
}

// The tokens are views into the caller's text, which must outlive them. Empty fields are kept, so
// "MCU&BAT&" gives "BAT" and "", and a bare "MCU&" gives one empty token; a successful result is
// therefore never an empty list.
std::optional<std::vector<std::string_view>> tokenize(std::string_view line) {
    auto isSpace = [](unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); };
    while (!line.empty() && isSpace(static_cast<unsigned char>(line.front()))) line.remove_prefix(1);
    while (!line.empty() && isSpace(static_cast<unsigned char>(line.back()))) line.remove_suffix(1);
    if (!line.starts_with("MCU&")) return std::nullopt;
    line.remove_prefix(4);
    std::vector<std::string_view> tokens;
    for (;;) {
        const auto amp = line.find('&');
        // With no "&" left, amp is npos and substr takes the whole remainder, so the last field is
        // stored before the loop ends.
        tokens.push_back(line.substr(0, amp));
        if (amp == std::string_view::npos) break;
        line.remove_prefix(amp + 1);
    }
    return tokens;
}

// The whole field must be a number that fits: "+85" gives 85, while "85%", an empty field and an
// overflowing value give nullopt. A plus before another sign is left in place so that "+-5" is
// refused, not read as -5.
std::optional<std::int64_t> wholeNumber(std::string_view field) {
    // from_chars refuses the leading "+" the card may write.
    if (field.size() > 1 && field.front() == '+' && field[1] != '-' && field[1] != '+') field.remove_prefix(1);
    std::int64_t value = 0;
    const auto* end = field.data() + field.size();
    const auto [ptr, ec] = std::from_chars(field.data(), end, value);
    if (field.empty() || ec != std::errc{} || ptr != end) return std::nullopt;
    return value;
}

// Follows the same all-or-nothing rule as wholeNumber. The decimal separator is a point whatever
// the locale, and exponents such as "1e3" are accepted.
std::optional<double> decimal(std::string_view field) {
    if (field.size() > 1 && field.front() == '+' && field[1] != '-' && field[1] != '+') field.remove_prefix(1);
    double value = 0;
    const auto* end = field.data() + field.size();
    const auto [ptr, ec] = std::from_chars(field.data(), end, value);
    if (field.empty() || ec != std::errc{} || ptr != end) return std::nullopt;
    return value;
}

// Failure has two forms. A line without the prefix, or a number reply such as "MCU&BAT&x", gives
// nullopt, whereas an unknown head or a malformed "SPA" gives an unrecognised reply that keeps its
// tokens for isUnrecognisedWithHead.
std::optional<Reply> Reply::parse(std::string_view line) {
    const auto tokens = tokenize(line);
    if (!tokens || tokens->empty()) return std::nullopt;
    const auto& t = *tokens;
    const std::string_view head = t[0];
    auto field = [&](std::size_t i) -> std::optional<std::string_view> {
        if (i < t.size()) return t[i];
        return std::nullopt;
    };
    Reply r;
    auto unrecognised = [&] {
        Reply u;
        u.kind = Kind::unrecognised;
        u.tokens.assign(t.begin(), t.end());
        return u;
    };
    auto withNumber = [&](Kind kind) -> std::optional<Reply> {
        auto f = field(1);
        if (!f) return std::nullopt;
        auto n = wholeNumber(*f);
        if (!n) return std::nullopt;
        r.kind = kind;
        r.number = *n;
        return r;
    };
    auto plain = [&](Kind kind) {
        r.kind = kind;
        return r;
    };
    // Only an exact "OK" accepts the key; a bare "MCU&SK" counts as a refusal.
    if (head == "SK") return plain(field(1) == std::optional<std::string_view>("OK") ? Kind::sessionAccepted
                                                                                       : Kind::sessionRefused);
    if (head == "BAT") return withNumber(Kind::battery);
    if (head == "FW" || head == "DIRS") {
        auto f = field(1);
        if (!f) return std::nullopt;
        r.kind = head == "FW" ? Kind::firmware : Kind::directory;
        r.text = *f;
        return r;
    }
    if (head == "DIRS_SUM") return withNumber(Kind::directoryCount);
    if (head == "F") {
        // The head is t[0], so three fields must follow it: "MCU&F&a&b&12.5" yields "a", "b" and
        // 12.5 seconds. Further fields are ignored.
        if (t.size() < 4) return unrecognised();
        auto seconds = decimal(t[3]);
        if (!seconds) return unrecognised();
        r.kind = Kind::file;
        r.file = PocketFile{std::string(t[1]), std::string(t[2]), *seconds};
        return r;
    }
    if (head == "LIST") return withNumber(Kind::listCount);
    if (head == "U") {
        // Must be tested before the number, since withNumber would turn "WIFI" into nullopt.
        if (field(1) == std::optional<std::string_view>("WIFI")) return plain(Kind::wifiTransferring);
        return withNumber(Kind::downloadSize);
    }
    if (head == "OFF") return plain(Kind::transferFinished);
    if (head == "WIFIO") return plain(Kind::wifiRaised);
    if (head == "WIFI") {
        if (t.size() < 3) return unrecognised();
        r.kind = Kind::wifiCredentials;
        r.text = t[1];
        r.secret = t[2];
        return r;
    }
    if (head == "WIFIS") {
        auto f = field(1);
        auto n = f ? wholeNumber(*f) : std::nullopt;
        auto status = n ? pocketWiFiStatusFromRaw(*n) : std::nullopt;
        if (!status) return unrecognised();
        r.kind = Kind::wifiStatus;
        r.wifi = *status;
        return r;
    }
    if (head == "WIFIC") return plain(Kind::wifiClosed);
    if (head == "STA") {
        r.kind = Kind::recordingStarted;
        // The name is optional; without it the reply still reports that recording started.
        if (auto f = field(1)) r.name = std::string(*f);
        return r;
    }
    if (head == "STO") return plain(Kind::recordingStopped);
    if (head == "REC") {
        auto f = field(1);
        if (f == std::optional<std::string_view>("CALL")) r.mode = PocketRecordingMode::call;
        else if (f == std::optional<std::string_view>("CON")) r.mode = PocketRecordingMode::conversation;
        else return unrecognised();
        r.kind = Kind::recordingMode;
        return r;
    }
    if (head == "SPA" || head == "SPACE") {
        auto f = field(1);
        auto free = f ? wholeNumber(*f) : std::nullopt;
        if (!free) return unrecognised();
        r.kind = Kind::storageSpace;
        r.number = *free;
        // An absent or unreadable total doesn't spoil the reply: the free figure is still
        // returned.
        if (auto total = field(2)) r.totalMB = wholeNumber(*total);
        return r;
    }
    if (head == "T") {
        // Any other answer stays unrecognised with head "T", which completes accepts as the end of
        // a timeSync.
        if (field(1) != std::optional<std::string_view>("OK")) return unrecognised();
        return plain(Kind::timeSynced);
    }
    if (head == "D") return plain(Kind::fileDeleted);
    return unrecognised();
}

bool Reply::isUnrecognisedWithHead(std::string_view head) const {
    return kind == Kind::unrecognised && !tokens.empty() && tokens.front() == head;
}

Handshake handshakeVerdict(const std::vector<std::string>& lines, bool stillConnected) {
    bool refused = false;
    for (const auto& line : lines) {
        auto reply = Reply::parse(line);
        if (!reply) continue;
        if (reply->kind == Reply::Kind::sessionAccepted) return Handshake::accepted;
        // A refusal is only noted, because an acceptance later in the same batch outranks it.
        if (reply->kind == Reply::Kind::sessionRefused) refused = true;
    }
    if (refused) return Handshake::refused;
    // Unanswered requires both silence and a lost connection. Even a line that failed to parse
    // counts as an answer and leaves the verdict undecided.
    return !lines.empty() || stillConnected ? Handshake::undecided : Handshake::unanswered;
}

bool completes(const Command& command, const Reply& reply) {
    using C = Command::Kind;
    using R = Reply::Kind;
    // An "UNKNOWN" reply ends whichever command is waiting, so completion doesn't mean success.
    if (reply.isUnrecognisedWithHead("UNKNOWN")) return true;
    switch (command.kind) {
    case C::sessionKey: return reply.kind == R::sessionAccepted || reply.kind == R::sessionRefused;
    // The file lines of a listing don't complete it; the count does.
    case C::list: return reply.kind == R::listCount;
    case C::download: return reply.kind == R::downloadSize;
    case C::timeSync: return reply.kind == R::timeSynced || reply.isUnrecognisedWithHead("T");
    case C::deleteFile: return reply.kind == R::fileDeleted;
    case C::battery: return reply.kind == R::battery;
    case C::firmware: return reply.kind == R::firmware;
    case C::listDirectories: return reply.kind == R::directoryCount;
    case C::wifiOn: return reply.kind == R::wifiRaised;
    case C::wifiCredentials: return reply.kind == R::wifiCredentials;
    case C::wifiStatus: return reply.kind == R::wifiStatus;
    case C::wifiTransfer: return reply.kind == R::wifiTransferring;
    case C::wifiClose: return reply.kind == R::wifiClosed;
    case C::unbind:
    case C::reset:
    // For these three, any parsed reply is enough.
    case C::bleReset: return true;
    case C::space: return reply.kind == R::storageSpace;
    case C::startRecording: return reply.kind == R::recordingStarted;
    case C::stopRecording: return reply.kind == R::recordingStopped;
    }
    return false;
}

// Invalid UTF-8 discards the whole buffer, while empty input gives an empty list. Blank lines are
// dropped, so "a\r\nb" yields just "a" and "b".
std::optional<std::vector<std::string>> replyLines(std::string_view bytes) {
    if (!text::isValidUtf8(bytes)) return std::nullopt;
    std::vector<std::string> lines;
    std::string current;
    auto flush = [&] {
        if (!current.empty()) lines.push_back(std::move(current));
        // A moved-from string has unspecified contents, so it is cleared before reuse.
        current.clear();
    };
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '\n' || c == '\v' || c == '\f' || c == '\r') {
            flush();
        } else if (c == 0xC2 && i + 1 < bytes.size() && static_cast<unsigned char>(bytes[i + 1]) == 0x85) {
            flush();
            // Skips the second byte of the separator, which would otherwise begin the next line.
            // The earlier validity check ensures that 0xC2 and 0xE2 only ever start a character,
            // so no other character is split.
            ++i;
        } else if (c == 0xE2 && i + 2 < bytes.size() && static_cast<unsigned char>(bytes[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(bytes[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(bytes[i + 2]) == 0xA9)) {
            flush();
            i += 2;
        } else {
            current.push_back(static_cast<char>(c));
        }
    }
    // Text after the last break is returned as a line too, even though no break has confirmed its
    // end.
    flush();
    return lines;
}

// Both ends are included, and checking before the cast keeps a huge 64-bit value from being
// narrowed into a plausible percentage.
std::optional<int> usableBatteryPercent(std::int64_t percent) {
    if (percent < 0 || percent > 100) return std::nullopt;
    return static_cast<int>(percent);
}

} // namespace PocketProtocol

} // namespace nembit
