/*
 * Converts between text and token ids for a Whisper vocabulary and works out where the special
 * tokens lie from the vocabulary size alone. The constructor fixes that layout, repairs the
 * single-byte tokens and only then builds the lookup table that encode() searches. Encoding splits
 * text into words and takes the longest known token at each position; decoding joins the tokens'
 * bytes.
 */
#include "platform/speech/whisper/WhisperTokenizer.h"

#include "platform/speech/whisper/GgmlModelFile.h"

#include <algorithm>
#include <array>

namespace nembit {

namespace {

// Whisper's language tokens, in token order.
constexpr std::array<const char*, 100> kLanguages = {
    "en", "zh", "de", "es", "ru", "ko", "fr", "ja", "pt", "tr", "pl", "ca", "nl", "ar", "sv", "it", "id",
    "hi", "fi", "vi", "he", "uk", "el", "ms", "cs", "ro", "da", "hu", "ta", "no", "th", "ur", "hr", "bg",
    "lt", "la", "mi", "ml", "cy", "sk", "te", "fa", "lv", "bn", "sr", "az", "sl", "kn", "et", "mk", "br",
    "eu", "is", "hy", "ne", "mn", "bs", "kk", "sq", "sw", "gl", "mr", "pa", "si", "km", "sn", "yo", "so",
    "af", "oc", "ka", "be", "tg", "sd", "gu", "am", "yi", "lo", "uz", "fo", "ht", "ps", "tk", "nn", "mt",
    "sa", "lb", "my", "bo", "tl", "mg", "as", "tt", "haw", "ln", "ha", "ba", "jw", "su", "yue"};

// Subtracted from the vocabulary size to find how many languages a model has.
constexpr int kTimestamps = 1501;

bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
// Bytes of non-ASCII characters count as letters, which keeps a character's bytes in one word.
bool isLetter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z' ? true : c >= 0x80; }

// The byte-level split the vocabulary was trained on: contractions, an optional space followed by
// letters, digits or other symbols, and runs of spaces.
std::vector<std::string> words(const std::string& text) {
    // Each round takes at least one byte, and the pieces joined together give back the text:
    // "don't go" becomes "don", "'t" and " go".
    std::vector<std::string> out;
    const size_t n = text.size();
    size_t i = 0;
    auto u = [&](size_t at) { return static_cast<unsigned char>(text[at]); };
    while (i < n) {
        size_t start = i;
        if (text[i] == '\'') {
            bool matched = false;
            // Only the start is compared, so "'sun" splits into "'s" and "un".
            for (const char* c : {"s", "t", "re", "ve", "m", "ll", "d"}) {
                std::string s = std::string("'") + c;
                if (text.compare(i, s.size(), s) == 0) {
                    out.push_back(s);
                    i += s.size();
                    matched = true;
                    break;
                }
            }
            if (matched)
                continue;
        }
        size_t j = i;
        // A single space joins the word after it. If more space follows, j stays put and the last
        // branch takes the run.
        if (text[j] == ' ' && j + 1 < n && !isSpace(u(j + 1)))
            ++j;
        if (j < n && isLetter(u(j))) {
            while (j < n && isLetter(u(j)))
                ++j;
        } else if (j < n && isDigit(u(j))) {
            while (j < n && isDigit(u(j)))
                ++j;
        } else if (j < n && !isSpace(u(j))) {
            while (j < n && !isSpace(u(j)) && !isLetter(u(j)) && !isDigit(u(j)))
                ++j;
        } else {
            while (j < n && isSpace(u(j)))
                ++j;
            // A run of spaces leaves its last one to the word that follows.
            if (j < n && j - start > 1 && text[j - 1] == ' ')
                --j;
        }
        out.push_back(text.substr(start, j - start));
        i = j;
    }
    return out;
}

} // namespace

WhisperTokenizer::WhisperTokenizer(const std::vector<std::string>& vocabulary, int nVocab)
    : vocabulary_(vocabulary), nVocab_(nVocab), multilingual_(nVocab >= 51865) {
    eot_ = multilingual_ ? 50257 : 50256;
    sot_ = eot_ + 1;
    // With 51865 tokens, sot_ is 50258 and this gives 99 languages, so translate_ is 50358. One
    // token more gives 100, and 51864 gives 99 with every id one lower.
    languages_ = nVocab - kTimestamps - 6 - sot_ - 1;
    translate_ = sot_ + 1 + languages_;
    // Only sizes 51864 to 51866 pass, as 51867 would mean 101 languages. The stored vocabulary may
    // reach up to and including eot_, but no further.
    if (nVocab < 51864 || languages_ > int(kLanguages.size()) || vocabulary_.size() > size_t(eot_ + 1))
        throw WhisperModelError("The speech model's vocabulary has an unknown layout.");
    // Has to come before the table is built, or encode() could not find the repaired bytes.
    restoreByteTokens();
    for (size_t i = 0; i < vocabulary_.size() && i < size_t(eot_); ++i) {
        if (vocabulary_[i].empty())
            continue;
        ids_.emplace(vocabulary_[i], int(i));
        // Bounds the search in encode(): no longer piece can match.
        longest_ = std::max(longest_, vocabulary_[i].size());
    }
}

void WhisperTokenizer::restoreByteTokens() {
    // The first 256 tokens are the single bytes: printable ones first, then the rest, each group in
    // byte order. Model files store the bytes above 127 as U+FFFD, which would lose any character
    // that is split across tokens, so they are put back here.
    std::vector<int> order;
    // The first group has 188 bytes, so byte 195 is token 127, while the space, byte 32 of the
    // second group, is token 220.
    auto printable = [](int b) { return (b >= 33 && b <= 126) || (b >= 161 && b <= 172) || (b >= 174 && b <= 255); };
    for (int b = 0; b < 256; ++b)
        if (printable(b))
            order.push_back(b);
    for (int b = 0; b < 256; ++b)
        if (!printable(b))
            order.push_back(b);
    for (size_t i = 0; i < order.size() && i < vocabulary_.size(); ++i)
        if (vocabulary_[i] == "\xEF\xBF\xBD")
            vocabulary_[i] = std::string(1, char(order[i]));
}

// Language tokens follow sot_ in table order: "de" is at index 2, so with sot_ at 50258 it is
// 50261. A code beyond the model's own count is not found, even if the table has it.
std::optional<int> WhisperTokenizer::languageToken(const std::string& code) const {
    if (!multilingual_)
        return std::nullopt;
    for (int i = 0; i < languages_; ++i)
        if (code == kLanguages[size_t(i)])
            return sot_ + 1 + i;
    return std::nullopt;
}

// Falls back to "en" for an English-only model and for a token outside the language range.
std::string WhisperTokenizer::languageCode(int token) const {
    int i = token - sot_ - 1;
    return multilingual_ && i >= 0 && i < languages_ ? kLanguages[size_t(i)] : "en";
}

// Special tokens and ids past the stored vocabulary give an empty string, so text() drops them
// silently.
std::string WhisperTokenizer::tokenBytes(int token) const {
    return isText(token) && size_t(token) < vocabulary_.size() ? vocabulary_[size_t(token)] : std::string();
}

// Joins raw bytes, so a character split over two tokens comes out whole; one token's bytes alone
// may not be valid UTF-8.
std::string WhisperTokenizer::text(const std::vector<int>& tokens) const {
    std::string out;
    for (int t : tokens)
        out += tokenBytes(t);
    return out;
}

// Greedy longest match, not the merge order of byte-pair encoding, so the ids can differ from
// those of such an encoder. Tokens never span two words.
std::vector<int> WhisperTokenizer::encode(const std::string& text) const {
    std::vector<int> out;
    for (const std::string& word : words(text)) {
        size_t at = 0;
        while (at < word.size()) {
            // Starts at the longest length that can match and shortens by one byte; len reaches 0
            // only when not even the single byte is known.
            size_t len = std::min(longest_, word.size() - at);
            for (; len > 0; --len) {
                auto it = ids_.find(word.substr(at, len));
                if (it != ids_.end()) {
                    out.push_back(it->second);
                    break;
                }
            }
            if (len == 0) { // a byte the vocabulary lacks
                ++at;
                continue;
            }
            at += len;
        }
    }
    return out;
}

} // namespace nembit
