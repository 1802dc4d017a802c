#pragma once

#include "base/Uuid.h"

#include <optional>
#include <string>

namespace nembit {

// What a tap on a recording's preview control does.
struct PreviewAction {
    enum class Kind { refuse, stop, play, download };
    Kind kind = Kind::play;
    std::string message; // the text to show, for refuse only

    static PreviewAction refuse(std::string message) { return {Kind::refuse, std::move(message)}; }
    static PreviewAction stop() { return {Kind::stop, {}}; }
    static PreviewAction play() { return {Kind::play, {}}; }
    static PreviewAction download() { return {Kind::download, {}}; }
    friend bool operator==(const PreviewAction&, const PreviewAction&) = default;
};

// The home feed's preview decision: stop the preview that plays, else play
// the local audio, else fetch it from the archive, else say why not.
struct FeedPreview {
    static PreviewAction action(const Uuid& recordingId, const std::optional<Uuid>& playingId, const std::string& title,
                                bool audioIsLocal, bool canDownload);
    static std::string downloadFailedMessage(const std::string& title);
};

} // namespace nembit
