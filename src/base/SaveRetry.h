#pragma once

#include "base/Signal.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace nembit {

class Clock;

// Why a save did not get through, in the words the screens build on.
struct SaveFailure {
    // Declined: the user turned down what the save needed (a keyring's unlock), so it waits for them.
    // `blocked`: the file could not be read as the app started, so nothing is written over it until the app is
    // opened again; `sentence` then says so whole, and the save is not tried again.
    enum class Cause { diskFull, folderNotWritable, declined, other, blocked };
    Cause cause = Cause::other;
    // The error's own sentence: "Could not save client_folders_v1.json: the disk is full."
    std::string sentence;
    // Where the file goes: the disk that needs room, or the folder that refused it.
    std::filesystem::path folder;
    // What the write needed, so that a full disk is tried again only once it has that room.
    std::uintmax_t bytes = 0;

    // From what a write threw: a SaveError tells its cause, anything else is `other`.
    static SaveFailure of(const std::exception& error, std::filesystem::path folder, std::uintmax_t bytes);
    friend bool operator==(const SaveFailure&, const SaveFailure&) = default;
};

// How the screens name what one save holds.
struct SaveWording {
    // "Your client folders"
    std::string what;
    // "your client folders are kept"
    std::string kept;
    // "them", or "it"
    std::string pronoun = "them";
};

// Tries a save that failed again by itself until one gets through: on a full
// disk once there is room for it (looked at every 2 s), after another failure
// later and later (5 s, doubling to a minute); one the user declined only when
// they ask (retryNow). What it could not write stays with its owner, in memory,
// meanwhile. Timers run on the given clock. Main thread only.
class SaveRetry {
public:
    SaveRetry(Clock& clock, SaveWording wording, std::string logTag, std::function<void()> saveAgain);
    ~SaveRetry();
    SaveRetry(const SaveRetry&) = delete;
    SaveRetry& operator=(const SaveRetry&) = delete;

    // After each try of the save.
    void failed(SaveFailure failure);
    void succeeded();
    // A whole save of one file: writes what `encode` gives atomically and takes the outcome. The
    // sentence of what went wrong, also logged as "[tag] Error saving: ...", or nothing.
    std::optional<std::string> writeFile(const std::filesystem::path& file, const std::function<std::string()>& encode);
    // Tries the save again at once when the last one failed: as the app ends, say.
    void retryNow();
    // What the app's end runs in place of retryNow(), whether or not a save is known to have failed: for a
    // save whose last write may still be under way then.
    void setLastTry(std::function<void()> lastTry);
    void setWording(SaveWording wording);

    const std::optional<SaveFailure>& failure() const;
    // What the screens say while the save fails: what could not be saved, why,
    // what to do, and that nothing is lost. Nothing once a save got through.
    std::optional<std::string> problem() const;
    // When it starts or stops failing, or fails for another reason.
    Signal<>& changed();

private:
    friend class SaveProblems;
    struct State;
    static std::optional<std::string> problemOf(const State& state);
    static void retryNowOf(State& state);
    static bool waitsForUser(const State& state);
    static void lastTryOf(State& state);
    std::shared_ptr<State> state_;
};

} // namespace nembit
