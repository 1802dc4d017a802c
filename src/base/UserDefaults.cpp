#include "base/UserDefaults.h"

#include "base/AppPaths.h"
#include "base/AtomicFile.h"
#include "base/Base64.h"
#include "base/Clock.h"
#include "base/Executor.h"
#include "base/Json.h"
#include "base/Log.h"
#include "base/SaveRetry.h"
#include "base/Text.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <thread>
#include <utility>
#include <variant>

namespace nembit {

namespace {
constexpr std::string_view kTag = "UserDefaults";
constexpr std::string_view kDataKey = "$data";
// How long going away waits for the last write: a disk that stalls longer is left to finish alone.
constexpr std::chrono::seconds kLastWriteBound{10};

// A value as stored: JSON, or a list of texts kept as it was set, which the
// writer encodes (a long list takes a while, better spent off the caller's thread).
struct StoredValue {
    // A list of texts is kept as given, never changed: the caller may hold the same one.
    std::variant<json::Json, std::shared_ptr<const std::vector<std::string>>> value;

    static std::shared_ptr<const StoredValue> fromJson(json::Json j) {
        return std::make_shared<const StoredValue>(
            StoredValue{decltype(value)(std::in_place_index<0>, std::move(j))});
    }
    static std::shared_ptr<const StoredValue> fromTexts(std::shared_ptr<const std::vector<std::string>> texts) {
        return std::make_shared<const StoredValue>(
            StoredValue{decltype(value)(std::in_place_index<1>, std::move(texts))});
    }

    // None for a list of texts: it reads as an array only.
    const json::Json* asJson() const { return std::get_if<json::Json>(&value); }
    const std::vector<std::string>* list() const {
        const auto* texts = std::get_if<1>(&value);
        return texts ? texts->get() : nullptr;
    }
    std::optional<std::vector<std::string>> texts() const {
        if (const auto* texts = list()) return *texts;
        try {
            return json::decode<std::vector<std::string>>(std::get<json::Json>(value));
        } catch (const json::DecodeError&) {
            return std::nullopt;
        }
    }
    json::Json encoded() const {
        if (const auto* j = asJson()) return *j;
        json::Json array = json::Json::array();
        for (const std::string& text : *list()) array.push_back(text);
        return array;
    }
};

} // namespace

struct UserDefaults::Values {
    // A value is shared with the writes still to come and replaced, never
    // changed in place, so taking the values for a write copies no value.
    using Entry = std::pair<std::string, std::shared_ptr<const StoredValue>>;
    std::vector<Entry> entries; // in the file's order

    const StoredValue* find(std::string_view key) const {
        for (const Entry& entry : entries)
            if (entry.first == key) return entry.second.get();
        return nullptr;
    }
    const json::Json* findJson(std::string_view key) const {
        const StoredValue* stored = find(key);
        return stored ? stored->asJson() : nullptr;
    }
    // Gives the value it replaced, if any.
    std::shared_ptr<const StoredValue> set(std::string_view key, std::shared_ptr<const StoredValue> value) {
        for (Entry& entry : entries)
            if (entry.first == key) return std::exchange(entry.second, std::move(value));
        entries.emplace_back(std::string(key), std::move(value));
        return nullptr;
    }
    std::shared_ptr<const StoredValue> erase(std::string_view key) {
        const auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.first == key; });
        if (it == entries.end()) return nullptr;
        auto gone = std::move(it->second);
        entries.erase(it);
        return gone;
    }
};

// The thread that writes the file. It holds what it needs itself, so a write
// still under way when the store goes (a disk that hangs) can be left to end alone.
struct UserDefaults::Writer : std::enable_shared_from_this<Writer> {
    explicit Writer(std::filesystem::path f) : file(std::move(f)) {}

    const std::filesystem::path file;
    std::mutex mutex;
    std::condition_variable changed;
    // The newest values not yet taken for a write.
    std::optional<std::vector<Values::Entry>> pending;
    // Changes are numbered as they are handed over; `written` is the newest one
    // on disk (or whose save failed), so a wait ends once its own change is, even
    // while later ones keep coming.
    std::uint64_t submitted = 0;
    std::uint64_t pendingNumber = 0;
    std::uint64_t written = 0;
    // Values replaced since, let go here: a long list takes a while to free.
    std::vector<std::shared_ptr<const void>> retired;
    bool stopping = false;
    std::optional<SaveFailure> lastFailure;
    SaveObserver observer;
    std::thread thread;

    void submit(std::vector<Values::Entry> values, std::shared_ptr<const void> replaced) {
        std::lock_guard lock(mutex);
        pending = std::move(values);
        pendingNumber = ++submitted;
        if (replaced) retired.push_back(std::move(replaced));
        // Started on the first change: a store only read never has a thread.
        if (!thread.joinable() && !stopping)
            Executor::makeThreadsAtNormalPriority([&] { thread = std::thread([self = shared_from_this()] { self->run(); }); });
        changed.notify_all();
    }

    // Whether every change handed over so far was written in time, and whether
    // the last write failed.
    std::pair<bool, bool> waitUntilWritten(std::chrono::milliseconds bound) {
        std::unique_lock lock(mutex);
        const std::uint64_t target = submitted;
        const bool reached = changed.wait_for(lock, bound, [&] { return written >= target; });
        return {reached, lastFailure.has_value()};
    }

    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return pending || stopping; });
            if (!pending) return;
            std::vector<Values::Entry> values = std::move(*pending);
            pending.reset();
            const std::uint64_t number = pendingNumber;
            std::vector<std::shared_ptr<const void>> letGo = std::move(retired);
            retired.clear();
            lock.unlock();
            letGo.clear();
            std::optional<SaveFailure> failure = write(values);
            values.clear();
            lock.lock();
            lastFailure = failure;
            // Told outside the lock, as the observer may hand it to another thread, and before a wait
            // for the write ends, so what it handed over is there once the wait is over.
            if (SaveObserver tell = observer) {
                lock.unlock();
                tell(failure);
                tell = nullptr;
                lock.lock();
            }
            written = number;
            changed.notify_all();
        }
    }

    std::optional<SaveFailure> write(const std::vector<Values::Entry>& values) const {
        std::size_t bytes = 0;
        try {
            json::Json document = json::Json::object();
            for (const auto& [key, value] : values) document[key] = value->encoded();
            const std::string text = json::dumpPretty(document);
            bytes = text.size();
            writeFileAtomically(file, text);
            return std::nullopt;
        } catch (const Error& e) {
            logLine(kTag, std::string("could not save: ") + e.what());
            return SaveFailure::of(e, file.parent_path(), bytes);
        } catch (const std::exception& e) {
            // Out of memory copying the values: reported like any failed save.
            logLine(kTag, std::string("could not save: ") + e.what());
            return SaveFailure{SaveFailure::Cause::other, "Could not save " + file.filename().string() + ".",
                               file.parent_path(), bytes};
        }
    }
};

UserDefaults::UserDefaults(std::filesystem::path file, Clock* clock)
    : file_(std::move(file)), values_(std::make_unique<Values>()) {
    if (file_.empty()) return;
    bool writable = true;
    std::optional<std::string> text;
    try {
        text = readFileIfExists(file_);
    } catch (const Error& e) {
        // Unreadable (permissions): keep defaults in memory and never write over it.
        loadProblem_ = "Your settings file could not be read, so changes this session are not saved.";
        logLine(kTag, "could not read " + file_.filename().string() + ": " + e.what());
        return;
    }
    if (text) {
        try {
            auto parsed = json::parse(*text);
            if (!parsed.is_object()) throw json::DecodeError("not an object");
            for (auto& [key, value] : parsed.items())
                values_->set(key, StoredValue::fromJson(std::move(value)));
        } catch (const json::DecodeError&) {
            const Date now = (clock ? *clock : Clock::system()).now();
            if (auto aside = setFileAside(file_, fileTimeStamp(now), ".json")) {
                loadProblem_ = "Your settings file was damaged, so the defaults are in use. The old file was kept "
                               "as " + aside->filename().string() + ".";
                logLine(kTag, "settings file was not valid JSON; kept it as " + aside->filename().string());
            } else {
                writable = false;
                loadProblem_ = "Your settings file is damaged and could not be set aside, so changes this session "
                               "are not saved.";
                logLine(kTag,
                        "settings file was not valid JSON and could not be set aside; not saving this session");
            }
        }
    }
    if (writable) writer_ = std::make_shared<Writer>(file_);
}

UserDefaults::~UserDefaults() {
    if (!writer_) return;
    const bool written = writer_->waitUntilWritten(kLastWriteBound).first;
    std::unique_lock lock(writer_->mutex);
    writer_->stopping = true;
    writer_->changed.notify_all();
    std::thread thread = std::move(writer_->thread);
    lock.unlock();
    if (!thread.joinable()) return;
    if (written) {
        thread.join();
    } else {
        logLine(kTag, "the settings file is still being written; leaving that write to finish alone");
        thread.detach();
    }
}

UserDefaults& UserDefaults::standard() {
    static UserDefaults defaults(AppPaths::shared().userDefaultsFile());
    return defaults;
}

std::optional<std::string> UserDefaults::string(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const auto* v = values_->findJson(key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

std::optional<bool> UserDefaults::boolean(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const auto* v = values_->findJson(key);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

std::optional<std::int64_t> UserDefaults::integer(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const auto* v = values_->findJson(key);
    if (!v || !v->is_number()) return std::nullopt;
    try {
        return json::decode<std::int64_t>(*v);
    } catch (const json::DecodeError&) {
        return std::nullopt;
    }
}

std::optional<double> UserDefaults::number(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const auto* v = values_->findJson(key);
    if (!v || !v->is_number()) return std::nullopt;
    try {
        return json::decode<double>(*v);
    } catch (const json::DecodeError&) {
        return std::nullopt;
    }
}

std::optional<std::vector<std::string>> UserDefaults::stringArray(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const StoredValue* v = values_->find(key);
    return v ? v->texts() : std::nullopt;
}

std::optional<std::string> UserDefaults::data(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const auto* v = values_->findJson(key);
    if (!v || !v->is_object() || v->size() != 1) return std::nullopt;
    auto it = v->find(kDataKey);
    if (it == v->end() || !it->is_string()) return std::nullopt;
    return base64::decode(it->get_ref<const std::string&>());
}

bool UserDefaults::contains(std::string_view key) const {
    std::lock_guard lock(mutex_);
    return values_->find(key) != nullptr;
}

template <typename T>
void UserDefaults::store(std::string_view key, T&& value) {
    auto shared = StoredValue::fromJson(json::Json(std::forward<T>(value)));
    std::lock_guard lock(mutex_);
    saveLocked(values_->set(key, std::move(shared)));
}

void UserDefaults::setString(std::string_view key, std::string_view value) { store(key, text::withValidUtf8(value)); }

void UserDefaults::setBool(std::string_view key, bool value) { store(key, value); }

void UserDefaults::setInteger(std::string_view key, std::int64_t value) { store(key, value); }

void UserDefaults::setDouble(std::string_view key, double value) {
    if (!std::isfinite(value)) {
        // Not storable, and it must not stop every later save.
        logLine(kTag, "not storing a number that is not finite for " + std::string(key));
        return;
    }
    store(key, json::encode(value));
}

void UserDefaults::setStringArray(std::string_view key, const std::vector<std::string>& value) {
    shareStringArray(key, std::make_shared<const std::vector<std::string>>(value));
}

void UserDefaults::shareStringArray(std::string_view key, std::shared_ptr<const std::vector<std::string>> value) {
    // Texts are stored as valid UTF-8; a list that already is is kept as it is, not copied.
    if (!std::all_of(value->begin(), value->end(), [](const std::string& text) { return text::isValidUtf8(text); })) {
        std::vector<std::string> texts;
        texts.reserve(value->size());
        for (const auto& text : *value) texts.push_back(text::isValidUtf8(text) ? text : text::withValidUtf8(text));
        value = std::make_shared<const std::vector<std::string>>(std::move(texts));
    }
    auto shared = StoredValue::fromTexts(std::move(value));
    std::lock_guard lock(mutex_);
    saveLocked(values_->set(key, std::move(shared)));
}

void UserDefaults::setData(std::string_view key, std::string_view bytes) {
    json::Json wrapped = json::Json::object();
    wrapped[std::string(kDataKey)] = base64::encode(bytes);
    store(key, std::move(wrapped));
}

void UserDefaults::remove(std::string_view key) {
    std::lock_guard lock(mutex_);
    if (auto gone = values_->erase(key)) saveLocked(std::move(gone));
}

std::optional<std::string> UserDefaults::loadProblem() const {
    std::lock_guard lock(mutex_);
    return loadProblem_;
}

std::optional<std::string> UserDefaults::lastSaveError() const {
    auto failure = lastSaveFailure();
    if (!failure) return std::nullopt;
    return std::move(failure->sentence);
}

std::optional<SaveFailure> UserDefaults::lastSaveFailure() const {
    if (!writer_) return std::nullopt;
    std::lock_guard lock(writer_->mutex);
    return writer_->lastFailure;
}

void UserDefaults::observeSaves(SaveObserver observer) {
    if (!writer_) return;
    std::lock_guard lock(writer_->mutex);
    writer_->observer = std::move(observer);
}

void UserDefaults::saveAgain() {
    if (!writer_) return;
    {
        std::lock_guard lock(writer_->mutex);
        if (!writer_->lastFailure) return;
    }
    std::lock_guard lock(mutex_);
    saveLocked(nullptr);
}

bool UserDefaults::flush(std::chrono::milliseconds bound) const {
    return !writer_ || writer_->waitUntilWritten(bound).first;
}

bool UserDefaults::persist(std::chrono::milliseconds bound) const {
    // In memory there is no disk to reach; a file that must not be written never gets there.
    if (!writer_) return file_.empty();
    const auto [reached, failed] = writer_->waitUntilWritten(bound);
    if (!reached) logLine(kTag, "the disk did not take the settings in time; a change a restart relies on may be lost");
    return reached && !failed;
}

void UserDefaults::saveLocked(std::shared_ptr<const void> replaced) {
    // Handed over under the values' lock, so writes follow the changes' order.
    if (writer_) writer_->submit(values_->entries, std::move(replaced));
}

} // namespace nembit
