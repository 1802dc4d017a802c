#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace nembit {

// Token ids and texts of a model's vocabulary: the byte strings the file stores and the special
// tokens that follow them (end, start, languages, tasks, no-timestamps and the timestamps).
class WhisperTokenizer {
public:
    // Refuses (WhisperModelError) a vocabulary whose size is not one of the known layouts.
    WhisperTokenizer(const std::vector<std::string>& vocabulary, int nVocab);

    bool multilingual() const { return multilingual_; }
    int vocabularySize() const { return nVocab_; }
    int eot() const { return eot_; }
    int sot() const { return sot_; }
    int translate() const { return translate_; }
    int transcribe() const { return translate_ + 1; }
    int startOfLm() const { return translate_ + 2; }
    int startOfPrevious() const { return translate_ + 3; }
    int noSpeech() const { return translate_ + 4; }
    int noTimestamps() const { return translate_ + 5; }
    int timestampBegin() const { return translate_ + 6; }
    int timestampEnd() const { return nVocab_ - 1; }
    bool isTimestamp(int token) const { return token >= timestampBegin(); }
    bool isText(int token) const { return token >= 0 && token < eot_; }
    int languageCount() const { return languages_; }
    // The token of a language code ("en", "de", ...), none when the model does not know it.
    std::optional<int> languageToken(const std::string& code) const;
    std::string languageCode(int token) const;

    // The bytes of the text tokens joined; specials give nothing. Characters split across tokens
    // come out whole because the bytes are joined before anyone reads them as UTF-8.
    std::string text(const std::vector<int>& tokens) const;
    std::string tokenBytes(int token) const;
    // Text to tokens: words split as the vocabulary was trained, then the longest known token first.
    std::vector<int> encode(const std::string& text) const;

private:
    void restoreByteTokens();

    std::vector<std::string> vocabulary_;
    std::unordered_map<std::string, int> ids_;
    size_t longest_ = 1;
    int nVocab_;
    bool multilingual_;
    int languages_;
    int eot_, sot_, translate_;
};

} // namespace nembit
