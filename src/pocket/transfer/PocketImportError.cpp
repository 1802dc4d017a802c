/*
 * Builds the errors an import can end with, fixing the kind, the sentence and the measured lengths
 * together.
 */
#include "pocket/transfer/PocketImportError.h"

#include <cstdio>

namespace nembit {

PocketImportError PocketImportError::incomplete(double expected, double decoded) {
    // snprintf cuts the sentence at the buffer's end, so an absurdly large listed length shortens
    // the text instead of overrunning it.
    char text[256];
    std::snprintf(text, sizeof text,
                  "That transfer stopped early: the Pocket card listed %.0f seconds and only %.1f arrived. The "
                  "recording is still on the card, so it can be fetched again.",
                  expected, decoded);
    return {Case::incomplete, text, expected, decoded};
}

PocketImportError PocketImportError::audioUnreadable() {
    return {Case::audioUnreadable, "That transfer could not be read as audio."};
}

PocketImportError PocketImportError::notAudio() {
    return {Case::notAudio, "What came back from the Pocket card was not audio."};
}

PocketImportError PocketImportError::keptAt(std::filesystem::path path) const {
    PocketImportError kept(which_, std::string(what()) + " The copy was kept as " + path.filename().string() + ".",
                           expected_, decoded_);
    // The path is extra detail: equality ignores it, so a kept error still equals the one it was
    // made from.
    kept.setAside_ = std::move(path);
    return kept;
}

} // namespace nembit
