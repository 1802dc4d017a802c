#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nembit {

class Clock;
struct SaveFailure;

// The typed key-value store for preferences: one JSON file, rewritten
// atomically after every change by a thread of the store's own, so a change
// never waits for the disk; each write holds the values of its moment and the
// newest is written last. A value of the wrong type reads as absent. A file
// that is not valid JSON is set aside (never overwritten) and reported once.
// Safe to use from any thread.
class UserDefaults {
public:
    // Loads `file`; an empty path keeps everything in memory (tests).
    explicit UserDefaults(std::filesystem::path file, Clock* clock = nullptr);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // The user's store under $XDG_CONFIG_HOME/nembit.
    static UserDefaults& standard();

    std::optional<std::string> string(std::string_view key) const;
    std::optional<bool> boolean(std::string_view key) const;
    std::optional<std::int64_t> integer(std::string_view key) const;
    std::optional<double> number(std::string_view key) const;
    std::optional<std::vector<std::string>> stringArray(std::string_view key) const;
    // Opaque bytes (a JSON document, for example) stored with setData.
    std::optional<std::string> data(std::string_view key) const;
    bool contains(std::string_view key) const;

    void setString(std::string_view key, std::string_view value);
    void setBool(std::string_view key, bool value);
    void setInteger(std::string_view key, std::int64_t value);
    void setDouble(std::string_view key, double value);
    void setStringArray(std::string_view key, const std::vector<std::string>& value);
    // The same for a list never changed once made, kept as it is rather than copied.
    void shareStringArray(std::string_view key, std::shared_ptr<const std::vector<std::string>> value);
    void setData(std::string_view key, std::string_view bytes);
    void remove(std::string_view key);

    // What went wrong reading the file at start, once: the sentence to show.
    std::optional<std::string> loadProblem() const;
    // The sentence of the last failed save, cleared by the next good one.
    std::optional<std::string> lastSaveError() const;
    std::optional<SaveFailure> lastSaveFailure() const;
    // Told after each write, on the writer's thread: what went wrong, or nothing.
    // An empty function stops it; a write under way may still tell the one before.
    using SaveObserver = std::function<void(const std::optional<SaveFailure>&)>;
    void observeSaves(SaveObserver observer);
    // Writes the values as they stand again when the last write failed.
    void saveAgain();
    const std::filesystem::path& file() const { return file_; }
    // Waits until every change made so far is saved (or its save failed), for
    // at most `bound`; whether it got there. Going away waits the same way.
    bool flush(std::chrono::milliseconds bound = std::chrono::seconds(10)) const;
    // The durable form of a set, called right after it, for a value that a later
    // step relies on after a crash (an attempt counted before the work it counts,
    // a queued recording, a consent withdrawn): returns once the changes made so
    // far are written and flushed to disk, or after `bound` when the disk stalls.
    // Whether they got there; the value stays set either way.
    bool persist(std::chrono::milliseconds bound = std::chrono::seconds(5)) const;

private:
    struct Values;
    struct Writer;
    template <typename T>
    void store(std::string_view key, T&& value);
    // Saves the values as they now stand; `replaced` is what the change let go.
    void saveLocked(std::shared_ptr<const void> replaced);

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    std::unique_ptr<Values> values_;
    std::optional<std::string> loadProblem_;
    // None while the store is in memory or its file must not be written.
    std::shared_ptr<Writer> writer_;
};

} // namespace nembit
