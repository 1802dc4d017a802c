/*
 * Asks the provider whether a copy is under way and how many listed recordings the library lacks;
 * with a null provider the answers are false and 0.
 */
#include "pocket/transfer/PocketForgetCheck.h"

#include "pocket/transfer/PocketHardwareAudioProvider.h"

namespace nembit {

bool PocketForgetCheck::copyRunning(const PocketHardwareAudioProvider* provider) {
    return provider && (provider->isAutoSyncing() || provider->isBusy() ||
                        provider->linkState().kind == PocketLinkState::Kind::transferring);
}

std::size_t PocketForgetCheck::notYetCopied(const PocketHardwareAudioProvider* provider) {
    return provider ? provider->notYetImportedCount() : 0;
}

} // namespace nembit
