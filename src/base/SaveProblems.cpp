/*
 * Gathers the failing saves of several owners into one list and passes their changes on through
 * one signal. Each entry reaches its save through a weak pointer to SaveRetry's state, so readers
 * skip a save that is gone. The two retrying methods first collect the states they need and then
 * run the tries, since a try can change the list.
 */
#include "base/SaveProblems.h"

#include "base/SaveRetry.h"

#include <algorithm>

namespace nembit {

// Holds the save's state weakly: the store that owns it may go first.
struct SaveProblems::Watched {
    std::weak_ptr<SaveRetry::State> state;
    Connection changes;
    LastTry lastTry = LastTry::atQuit;
    std::function<bool()> said;
};

SaveProblems::SaveProblems() = default;

SaveProblems::~SaveProblems() = default;

SaveProblems& SaveProblems::shared() {
    static SaveProblems problems;
    return problems;
}

void SaveProblems::watch(SaveRetry& retry, LastTry lastTry, std::function<bool()> said) {
    // Compared by state, so watching the same save twice neither lists it twice nor signals twice.
    const bool held = std::any_of(watched_.begin(), watched_.end(),
                                  [&](const Watched& w) { return w.state.lock() == retry.state_; });
    if (held) return;
    watched_.push_back({retry.state_, retry.changed().connect([this] { changed(); }), lastTry, std::move(said)});
    // A save that failed before it was watched has already sent its signal, so listeners are told
    // here.
    if (retry.failure()) changed();
}

std::vector<std::string> SaveProblems::sentences() const {
    std::vector<std::string> out;
    for (const auto& w : watched_) {
        const auto state = w.state.lock();
        // A save left out here is still tried by retryAll() and tryAgain(), which do not ask
        // `said`.
        if (!state || (w.said && !w.said())) continue;
        if (auto sentence = SaveRetry::problemOf(*state)) out.push_back(std::move(*sentence));
    }
    return out;
}

void SaveProblems::retryAll() {
    // A try may add or drop a watched save; each of those watched now is tried once.
    std::vector<std::shared_ptr<SaveRetry::State>> states;
    for (const auto& w : watched_)
        if (auto state = w.state.lock(); state && w.lastTry == LastTry::atQuit) states.push_back(std::move(state));
    // The strong pointers keep each state alive through its try, even if an earlier try destroys
    // its owner.
    for (const auto& state : states) SaveRetry::lastTryOf(*state);
}

bool SaveProblems::waitsForUser() const {
    return std::any_of(watched_.begin(), watched_.end(), [](const Watched& w) {
        const auto state = w.state.lock();
        return state && SaveRetry::waitsForUser(*state);
    });
}

void SaveProblems::tryAgain() {
    std::vector<std::shared_ptr<SaveRetry::State>> states;
    for (const auto& w : watched_)
        if (auto state = w.state.lock(); state && SaveRetry::waitsForUser(*state)) states.push_back(std::move(state));
    // Collected first for the same reason as in retryAll(): trying may change `watched_`.
    for (const auto& state : states) SaveRetry::retryNowOf(*state);
}

} // namespace nembit
