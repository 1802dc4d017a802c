#pragma once

#include "app/TranscriptionQuality.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace nembit {

// The one line the settings show under the quality choice.
struct TranscriptionQualityNote {
    enum class Kind { downloading, problem, stored, onlyFast, willDownload, none };
    Kind kind = Kind::none;
    double fraction = 0;  // downloading
    std::string message;  // problem, stored

    // The stored model's line (the on-device models' own wording): its size
    // on disk, and whether to mention the second download.
    using StoredNote = std::function<std::string(std::int64_t bytes, bool mentionsSecondDownload)>;

    // The first rule that applies: a download in progress, a problem, only
    // one quality offered, the accurate model stored, accurate in use, else none.
    static TranscriptionQualityNote make(std::optional<double> progress, std::optional<std::string> problem,
                                         std::size_t offered, TranscriptionQuality quality, bool accurateStored,
                                         std::int64_t storedBytes, const StoredNote& storedNote);
    // None for `none`, not an empty text.
    std::optional<std::string> text() const;
    bool isWarning() const { return kind == Kind::problem || kind == Kind::willDownload; }
    bool isStored() const { return kind == Kind::stored; }

    static std::string downloadProblem(TranscriptionQuality quality, const std::string& errorText);
    static std::string deleteProblem(const std::string& errorText);

    friend bool operator==(const TranscriptionQualityNote&, const TranscriptionQualityNote&) = default;
};

} // namespace nembit
