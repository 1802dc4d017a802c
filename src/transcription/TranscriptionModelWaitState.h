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
    int seconds = 0; // retrying only

    static TranscriptionModelWaitState retrying(int seconds) { return {Kind::retrying, seconds}; }
    static TranscriptionModelWaitState offline() { return {Kind::offline, 0}; }
    static TranscriptionModelWaitState downloading() { return {Kind::downloading, 0}; }
    static TranscriptionModelWaitState anotherIsFetching() { return {Kind::anotherIsFetching, 0}; }

    friend bool operator==(const TranscriptionModelWaitState&, const TranscriptionModelWaitState&) = default;
};

} // namespace nembit
