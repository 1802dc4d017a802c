#pragma once

namespace nembit {

// What a wait for the on-device model is doing.
struct TranscriptionModelWaitState {
    enum class Kind {
        // The last download failed; the next starts after `seconds`.
        retrying,
        offline,
        downloading,
        // Another download of the model runs.
        anotherIsFetching,
    };
    Kind kind = Kind::downloading;
    int seconds = 0;

    friend bool operator==(const TranscriptionModelWaitState&, const TranscriptionModelWaitState&) = default;
};

} // namespace nembit
