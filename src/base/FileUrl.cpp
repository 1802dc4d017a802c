/*
 * Turns absolute paths into file URLs and back, byte by byte, without touching the disk. Writing
 * hands the path to percentEncoded with isPathCharacter as its test; reading checks scheme and
 * host, then undoes the escapes. Both directions give nullopt for input they refuse, not a partial
 * result.
 */
#include "base/FileUrl.h"

#include "base/UrlEncoding.h"

#include <cctype>

namespace nembit {

namespace {

// '%', '?' and '#' stay out of this set: the reader takes '%' as an escape and refuses the other
// two bare.
bool isPathCharacter(unsigned char c) {
    if (std::isalnum(c)) return true;
    switch (c) {
    case '-': case '.': case '_': case '~': case '!': case '$': case '&': case '\'': case '(': case ')':
    case '*': case '+': case ',': case ';': case '=': case ':': case '@': case '/':
        return true;
    default:
        return false;
    }
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// `prefix` must be lower case, since only `text` is folded.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

} // namespace

std::optional<std::string> fileURLString(const std::filesystem::path& path) {
    const std::string text = path.string();
    if (text.empty() || text.front() != '/') return std::nullopt;
    return "file://" + percentEncoded(text, isPathCharacter);
}

std::optional<std::filesystem::path> pathFromFileURL(std::string_view url) {
    if (!startsWithNoCase(url, "file://")) return std::nullopt;
    std::string_view rest = url.substr(7);
    if (startsWithNoCase(rest, "localhost")) rest.remove_prefix(9);
    if (rest.empty() || rest.front() != '/') return std::nullopt;
    std::string path;
    path.reserve(rest.size());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const char c = rest[i];
        if (c == '%') {
            const int hi = i + 1 < rest.size() ? hexValue(rest[i + 1]) : -1;
            const int lo = i + 2 < rest.size() ? hexValue(rest[i + 2]) : -1;
            if (hi < 0 || lo < 0) return std::nullopt;
            // "%2F" gives 2 * 16 + 15 = 47, a slash.
            path += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else if (c == '?' || c == '#' || static_cast<unsigned char>(c) <= 0x20) {
            return std::nullopt;
        } else {
            path += c;
        }
    }
    // Tested after decoding because "%00" also yields this byte, where C file calls would cut the
    // path short.
    if (path.find('\0') != std::string::npos) return std::nullopt;
    return std::filesystem::path(path);
}

} // namespace nembit
