/*
 * Defines the error that card transfers report, carrying a case for code to test and a sentence
 * for people to read. The constructor is private, so new errors start from the named factories,
 * which keep each case and its wording together.
 */
#pragma once

#include "base/Error.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nembit {

// The errors of every card transfer operation; what() is the sentence shown.
class PocketTransferError : public Error {
public:
    enum class Case {
        linkUnavailable, sessionRefused, listingUnreadable, stalled, truncated, busy, noCommandCharacteristic,
        noAudioCharacteristic, sessionUnanswered, listingUnanswered, nothingOnCard, nothingArrived, cannotWriteFile
    };

    static PocketTransferError linkUnavailable(std::string sentence);
    static PocketTransferError sessionRefused(std::optional<std::string> firmware);
    static PocketTransferError listingUnreadable(std::vector<std::string> lines);
    static PocketTransferError stalled(std::int64_t received, std::optional<std::int64_t> stated);
    static PocketTransferError truncated(std::int64_t received, std::int64_t stated);
    static PocketTransferError plain(Case which);

    Case which() const { return which_; }
    // The sentence counts too, so two stalls with different byte counts are not equal.
    friend bool operator==(const PocketTransferError& a, const PocketTransferError& b) {
        return a.which_ == b.which_ && a.sentence() == b.sentence();
    }

private:
    PocketTransferError(Case which, std::string sentence) : Error(std::move(sentence)), which_(which) {}
    Case which_;
};

} // namespace nembit
