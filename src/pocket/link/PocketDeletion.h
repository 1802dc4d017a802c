#pragma once

#include "pocket/link/PocketFile.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nembit {

// Whether a recording is gone from the card, judged from a fresh listing.
enum class PocketDeletion { deleted, notConfirmed, failed };

std::string_view pocketDeletionMessage(PocketDeletion deletion);
std::string_view pocketDeletionLogWord(PocketDeletion deletion);

// `freshListing` none: the listing failed or came back incomplete. `path` is "folder/name".
PocketDeletion cardDeletionVerdict(bool sent, const std::optional<std::vector<PocketFile>>& freshListing,
                                   const std::string& path);
// One sentence for a batch of deletions; none for an empty batch.
std::optional<std::string> deletedCopiesSummary(const std::vector<PocketDeletion>& verdicts);

} // namespace nembit
