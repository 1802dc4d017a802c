#pragma once

#include "base/Error.h"

#include <filesystem>
#include <optional>

namespace nembit {

// Why a copy off the card did not become a recording; what() is the sentence shown.
class PocketImportError : public Error {
public:
    enum class Case { incomplete, audioUnreadable, notAudio };

    static PocketImportError incomplete(double expected, double decoded);
    static PocketImportError audioUnreadable();
    static PocketImportError notAudio();

    Case which() const { return which_; }
    double expected() const { return expected_; }
    double decoded() const { return decoded_; }
    // Where an unreadable copy was kept, out of the way of the imported test.
    const std::optional<std::filesystem::path>& setAside() const { return setAside_; }
    PocketImportError keptAt(std::filesystem::path path) const;
    friend bool operator==(const PocketImportError& a, const PocketImportError& b) {
        return a.which_ == b.which_ && a.expected_ == b.expected_ && a.decoded_ == b.decoded_;
    }

private:
    PocketImportError(Case which, std::string sentence, double expected = 0, double decoded = 0)
        : Error(std::move(sentence)), which_(which), expected_(expected), decoded_(decoded) {}
    Case which_;
    double expected_;
    double decoded_;
    std::optional<std::filesystem::path> setAside_;
};

} // namespace nembit
