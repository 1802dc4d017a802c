#pragma once

#include "base/Signal.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nembit {

class SaveRetry;

// Every save of the user's data that has not got through yet, for the one
// notice that lists them. A watched save that goes away drops out by itself.
// Main thread only.
class SaveProblems {
public:
    SaveProblems();
    ~SaveProblems();
    SaveProblems(const SaveProblems&) = delete;
    SaveProblems& operator=(const SaveProblems&) = delete;

    // The app's list, which the composition fills with the shared stores' saves.
    static SaveProblems& shared();

    // Whether the save is tried once more as the app ends: not one that may
    // wait on another process (the keyring) past the quit's bound.
    enum class LastTry { atQuit, none };
    // `said`, when given, tells whether the save's failure concerns the user now; while
    // it does not, the save is left out of the list but still tried.
    void watch(SaveRetry& retry, LastTry lastTry = LastTry::atQuit, std::function<bool()> said = {});
    // What each failing save says, in the order they were watched.
    std::vector<std::string> sentences() const;
    // Tries each failed save once more, now, or makes its last try (SaveRetry::setLastTry): as the app ends.
    void retryAll();
    // Whether a failing save waits for the user to ask for another try.
    bool waitsForUser() const;
    // Tries those again, now: the user asked.
    void tryAgain();

    // When a watched save starts or stops failing.
    Signal<> changed;

private:
    struct Watched;
    std::vector<Watched> watched_;
};

} // namespace nembit
