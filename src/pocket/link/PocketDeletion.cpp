/*
 * Judges whether a recording has left the card and puts the result into words for the user and the
 * log. cardDeletionVerdict turns a sent flag and a fresh listing into a PocketDeletion, which the
 * two wording functions translate one at a time and deletedCopiesSummary counts over a batch.
 * Nothing here talks to the card or keeps state.
 */
#include "pocket/link/PocketDeletion.h"

#include <algorithm>

namespace nembit {

std::string_view pocketDeletionMessage(PocketDeletion deletion) {
    switch (deletion) {
    case PocketDeletion::deleted: return "Deleted recording from Pocket card.";
    case PocketDeletion::notConfirmed:
        return "The card did not confirm the deletion. The recording may still be on the card.";
    // Leaves the switch for the shared return below, so a value outside the enum also reads as a
    // failure. With no default label, compilers can warn when a new enumerator is not handled.
    case PocketDeletion::failed: break;
    }
    return "Could not delete the recording from the Pocket card. It is still on the card.";
}

std::string_view pocketDeletionLogWord(PocketDeletion deletion) {
    switch (deletion) {
    case PocketDeletion::deleted: return "deleted";
    case PocketDeletion::notConfirmed: return "not confirmed";
    case PocketDeletion::failed: break;
    }
    return "failed";
}

PocketDeletion cardDeletionVerdict(bool sent, const std::optional<std::vector<PocketFile>>& freshListing,
                                   const std::string& path) {
    if (!sent) return PocketDeletion::failed;
    // A missing listing proves nothing either way, whereas an empty one is evidence: it holds no
    // such path, so the verdict is deleted.
    if (!freshListing) return PocketDeletion::notConfirmed;
    const bool stillThere =
        std::any_of(freshListing->begin(), freshListing->end(), [&](const PocketFile& f) { return f.id() == path; });
    return stillThere ? PocketDeletion::failed : PocketDeletion::deleted;
}

std::optional<std::string> deletedCopiesSummary(const std::vector<PocketDeletion>& verdicts) {
    const auto n = static_cast<long>(verdicts.size());
    const auto d = std::count(verdicts.begin(), verdicts.end(), PocketDeletion::deleted);
    // Must precede the d == n test, since an empty batch has 0 == 0 and would read as a full
    // success.
    if (n == 0) return std::nullopt;
    if (d == n)
        return n == 1 ? std::string("Deleted the copied recording from the Pocket card.")
                      : "Deleted the " + std::to_string(n) + " copied recordings from the Pocket card.";
    if (n == 1) return std::string("The card did not confirm deleting the copied recording. It may still be on the card.");
    // Failed and notConfirmed count alike as not deleted: 3 deleted out of 5 gives "Deleted 3 of
    // 5" and "the other 2", while 4 out of 5 ends with "it" instead of "they".
    if (d > 0)
        return "Deleted " + std::to_string(d) + " of " + std::to_string(n) +
               " copied recordings from the Pocket card. The card did not confirm deleting the other " +
               std::to_string(n - d) + ", so " + (n - d == 1 ? "it" : "they") + " may still be on the card.";
    return "The card did not confirm deleting the " + std::to_string(n) +
           " copied recordings. They may still be on the card.";
}

} // namespace nembit
