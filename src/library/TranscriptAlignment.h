#pragma once

#include "library/WordTimestamp.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nembit {

struct AudioRecordingSession;

// Keeps a transcript's word times in step with its text when the text is edited,
// so what is built from the words (subtitles, exported words, chat moments)
// reads as the text does.
struct TranscriptAlignment {
    // The text's words: the pieces between runs of white space.
    static std::vector<std::string_view> pieces(std::string_view text);

    // For each piece, the index of the timed word it was heard as, where the two line up.
    static std::vector<std::optional<std::size_t>> wordsOfPieces(std::span<const WordTimestamp> words,
                                                                 const std::vector<std::string_view>& pieces);

    // The word times made for `before`, made to read as `after`: a word that stayed keeps its
    // times, a changed run shares the time its old words took among its new words, and words
    // that have no time left to take are dropped.
    static std::vector<WordTimestamp> following(const std::vector<WordTimestamp>& words, std::string_view before,
                                                std::string_view after);

    // The words as spoken that a record's word times are for: its turns' texts where it has
    // turns, else its transcript; a translation's originals in either case.
    static std::string spokenWords(const AudioRecordingSession& record);

    // The record's word times made to follow its words as spoken, which read `spokenBefore`
    // when the times were theirs. Nothing changes when the spoken words are the same.
    static void follow(AudioRecordingSession& record, const std::string& spokenBefore);
};

} // namespace nembit
