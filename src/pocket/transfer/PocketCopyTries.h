#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace nembit {

class UserDefaults;

// How many automatic tries in a row each card recording's copy has had, and
// when the next may start. A try is counted on disk before it starts, so one
// that ended the app still counts; after a failed try the next waits a pause
// that doubles each time, and after `limit` tries the recording waits for the
// user to ask again. Any thread.
class PocketCopyTries {
public:
    static constexpr int limit = 4;
    static constexpr double firstPause = 2.0;
    static constexpr const char* storageKey = "pocket.copyTries";

    enum class Standing { due, waiting, givenUp };

    explicit PocketCopyTries(UserDefaults& defaults);

    Standing standing(const std::string& id, double now) const;
    int tries(const std::string& id) const;
    // Seconds until a waiting recording's next try.
    double secondsLeft(const std::string& id, double now) const;
    // The earliest moment a waiting recording is due; none when none waits.
    std::optional<double> nextDue() const;
    // The recordings given up, with how many tries they had.
    std::vector<std::string> givenUp() const;

    // Counts a try about to start and writes it to disk.
    void begin(const std::string& id);
    // The try failed: the next waits its pause, or none comes once it was the last.
    void failed(const std::string& id, double now);
    // The try was stopped by the app's quit: it does not count.
    void abandoned(const std::string& id);
    void succeeded(const std::string& id);
    // The user asked: every recording starts again from its first try. True when one had been given up.
    bool clear();
    // Forgets every recording but these, the ones a run could try: a recording gone from the card, or one
    // no run takes, never comes due.
    void keepOnly(const std::set<std::string>& ids);

private:
    void store();

    UserDefaults& defaults_;
    mutable std::mutex mutex_;
    std::map<std::string, int> tries_;
    std::map<std::string, double> dueAt_;
};

} // namespace nembit
