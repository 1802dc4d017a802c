#include "base/UserDefaults.h"

#include "base/AppPaths.h"
#include "base/AtomicFile.h"
#include "base/Base64.h"
#include "base/Clock.h"
#include "base/Json.h"
#include "base/Log.h"
#include "base/Text.h"

#include <cmath>

namespace nembit {

namespace {
constexpr std::string_view kTag = "UserDefaults";
constexpr std::string_view kDataKey = "$data";
} // namespace

struct UserDefaults::Values {
    json::Json object = json::Json::object();
    const json::Json* find(std::string_view key) const {
        auto it = object.find(key);
        return it == object.end() ? nullptr : &*it;
    }
};

UserDefaults::UserDefaults(std::filesystem::path file, Clock* clock)
    : file_(std::move(file)), values_(std::make_unique<Values>()) {
    if (file_.empty()) return;
    std::optional<std::string> text;
    try {
        text = readFileIfExists(file_);
    } catch (const Error& e) {
        // Unreadable (permissions): keep defaults in memory and never write over it.
        writable_ = false;
        loadProblem_ = "Your settings file could not be read, so changes this session are not saved.";
        logLine(kTag, "could not read " + file_.filename().string() + ": " + e.what());
        return;
    }
    if (!text) return;
    try {
        auto parsed = json::parse(*text);
        if (!parsed.is_object()) throw json::DecodeError("not an object");
        values_->object = std::move(parsed);
    } catch (const json::DecodeError&) {
        const Date now = (clock ? *clock : Clock::system()).now();
        if (auto aside = setFileAside(file_, fileTimeStamp(now), ".json")) {
            loadProblem_ = "Your settings file was damaged, so the defaults are in use. The old file was kept as " +
                           aside->filename().string() + ".";
            logLine(kTag, "settings file was not valid JSON; kept it as " + aside->filename().string());
        } else {
            writable_ = false;
            loadProblem_ = "Your settings file is damaged and could not be set aside, so changes this session are "
                           "not saved.";
            logLine(kTag, "settings file was not valid JSON and could not be set aside; not saving this session");
        }
    }
}

UserDefaults::~UserDefaults() = default;

UserDefaults& UserDefaults::standard() {
    static UserDefaults defaults(AppPaths::shared().userDefaultsFile());
    return defaults;
}

std::optional<std::string> UserDefaults::string(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const auto* v = values_->find(key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

std::optional<bool> UserDefaults::boolean(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const auto* v = values_->find(key);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

std::optional<std::int64_t> UserDefaults::integer(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const auto* v = values_->find(key);
    if (!v || !v->is_number()) return std::nullopt;
    try {
        return json::decode<std::int64_t>(*v);
    } catch (const json::DecodeError&) {
        return std::nullopt;
    }
}

std::optional<double> UserDefaults::number(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const auto* v = values_->find(key);
    if (!v || !v->is_number()) return std::nullopt;
    try {
        return json::decode<double>(*v);
    } catch (const json::DecodeError&) {
        return std::nullopt;
    }
}

std::optional<std::vector<std::string>> UserDefaults::stringArray(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const auto* v = values_->find(key);
    if (!v) return std::nullopt;
    try {
        return json::decode<std::vector<std::string>>(*v);
    } catch (const json::DecodeError&) {
        return std::nullopt;
    }
}

std::optional<std::string> UserDefaults::data(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const auto* v = values_->find(key);
    if (!v || !v->is_object() || v->size() != 1) return std::nullopt;
    auto it = v->find(kDataKey);
    if (it == v->end() || !it->is_string()) return std::nullopt;
    return base64::decode(it->get_ref<const std::string&>());
}

bool UserDefaults::contains(std::string_view key) const {
    std::lock_guard lock(mutex_);
    return values_->find(key) != nullptr;
}

void UserDefaults::setString(std::string_view key, std::string_view value) {
    std::lock_guard lock(mutex_);
    values_->object[std::string(key)] = text::withValidUtf8(value);
    saveLocked();
}

void UserDefaults::setBool(std::string_view key, bool value) {
    std::lock_guard lock(mutex_);
    values_->object[std::string(key)] = value;
    saveLocked();
}

void UserDefaults::setInteger(std::string_view key, std::int64_t value) {
    std::lock_guard lock(mutex_);
    values_->object[std::string(key)] = value;
    saveLocked();
}

void UserDefaults::setDouble(std::string_view key, double value) {
    if (!std::isfinite(value)) {
        // Not storable, and it must not stop every later save.
        logLine(kTag, "not storing a number that is not finite for " + std::string(key));
        return;
    }
    std::lock_guard lock(mutex_);
    values_->object[std::string(key)] = json::encode(value);
    saveLocked();
}

void UserDefaults::setStringArray(std::string_view key, const std::vector<std::string>& value) {
    std::vector<std::string> cleaned;
    cleaned.reserve(value.size());
    for (const auto& text : value) cleaned.push_back(text::withValidUtf8(text));
    std::lock_guard lock(mutex_);
    values_->object[std::string(key)] = json::encode(cleaned);
    saveLocked();
}

void UserDefaults::setData(std::string_view key, std::string_view bytes) {
    std::lock_guard lock(mutex_);
    json::Json wrapped = json::Json::object();
    wrapped[std::string(kDataKey)] = base64::encode(bytes);
    values_->object[std::string(key)] = std::move(wrapped);
    saveLocked();
}

void UserDefaults::remove(std::string_view key) {
    std::lock_guard lock(mutex_);
    auto it = values_->object.find(key);
    if (it == values_->object.end()) return;
    values_->object.erase(it);
    saveLocked();
}

std::optional<std::string> UserDefaults::loadProblem() const {
    std::lock_guard lock(mutex_);
    return loadProblem_;
}

std::optional<std::string> UserDefaults::lastSaveError() const {
    std::lock_guard lock(mutex_);
    return lastSaveError_;
}

void UserDefaults::saveLocked() {
    if (file_.empty() || !writable_) return;
    try {
        writeFileAtomically(file_, json::dumpPretty(values_->object));
        lastSaveError_.reset();
    } catch (const Error& e) {
        lastSaveError_ = e.what();
        logLine(kTag, std::string("could not save: ") + e.what());
    }
}

} // namespace nembit
