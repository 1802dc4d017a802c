/*
 * Chooses the single line shown under the quality setting and words it. `make` tests the download,
 * storage and choice facts in a fixed order and keeps the first kind that fits; `text` later words
 * that kind. The `problem` and `stored` kinds carry a ready sentence in `message`, which `text`
 * hands back unchanged, and the two problem builders at the end compose such sentences.
 */
#include "transcription/TranscriptionQualityNote.h"

#include "app/PlatformWording.h"

#include <cctype>
#include <algorithm>
#include <cmath>

namespace nembit {

TranscriptionQualityNote TranscriptionQualityNote::make(std::optional<double> progress,
                                                        std::optional<std::string> problem, std::size_t offered,
                                                        TranscriptionQuality quality, bool accurateStored,
                                                        std::int64_t storedBytes, const StoredNote& storedNote) {
    // Tested before the problem, so a download under way hides the message of an earlier failure.
    if (progress) return {Kind::downloading, *progress, {}};
    if (problem) return {Kind::problem, 0, std::move(*problem)};
    if (offered == 1) return {Kind::onlyFast, 0, {}};
    // Without a `storedNote` callback the kind is still `stored` but its message is empty, and
    // `text` then gives an empty string, not none.
    if (accurateStored)
        return {Kind::stored, 0,
                storedNote ? storedNote(storedBytes, quality == TranscriptionQuality::accurate) : std::string()};
    if (quality == TranscriptionQuality::accurate) return {Kind::willDownload, 0, {}};
    return {};
}

std::optional<std::string> TranscriptionQualityNote::text() const {
    switch (kind) {
    case Kind::downloading: {
        // A fraction that is no number, or out of range, never reaches the integer conversion.
        const double f = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
        // Truncated, not rounded: 0.999 shows as 99%.
        return "Downloading, " + std::to_string(static_cast<int>(f * 100)) + "%. This happens once.";
    }
    case Kind::problem:
    case Kind::stored: return message;
    case Kind::onlyFast:
        return "This " + std::string(PlatformWording::deviceName) +
               " cannot run the larger model, so nembit uses the fast one.";
    case Kind::willDownload: return "About 630 MB downloads the first time you record. Wi-Fi is a good idea.";
    case Kind::none: return std::nullopt;
    }
    return std::nullopt;
}

std::string TranscriptionQualityNote::downloadProblem(TranscriptionQuality quality, const std::string& errorText) {
    std::string name = transcriptionQuality::label(quality);
    // `tolower` is undefined for negative values other than EOF, so each char goes through
    // unsigned char first.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return "Could not download the " + name + " model: " + errorText + " nembit will try again next time you record.";
}

std::string TranscriptionQualityNote::deleteProblem(const std::string& errorText) {
    return "Could not delete the accurate model: " + errorText;
}

} // namespace nembit
