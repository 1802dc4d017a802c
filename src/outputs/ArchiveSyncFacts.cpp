/*
 * Keeps the one pointer through which the archive reaches sync. It starts at a built-in object
 * that knows nothing and returns to it on null, so installed() always has something to refer to.
 */
#include "outputs/ArchiveSyncFacts.h"

namespace nembit {

namespace {

class NothingKnown final : public ArchiveSyncFacts {
public:
    std::optional<SecretBytes> storedLibraryKey() const override { return std::nullopt; }
    bool libraryQuestionOpen() const override { return false; }
    std::set<std::string> excludedIds() const override { return {}; }
    void clearExpired(const Uuid&) override {}
};

ArchiveSyncFacts& nothingKnown() {
    static NothingKnown nothing;
    return nothing;
}

ArchiveSyncFacts*& slot() {
    static ArchiveSyncFacts* current = &nothingKnown();
    return current;
}

} // namespace

ArchiveSyncFacts& ArchiveSyncFacts::installed() { return *slot(); }

void ArchiveSyncFacts::install(ArchiveSyncFacts* facts) {
    // The pointer is not owned, so installed facts must be replaced before they are destroyed.
    slot() = facts ? facts : &nothingKnown();
}

} // namespace nembit
