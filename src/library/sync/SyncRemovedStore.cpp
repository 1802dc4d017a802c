#include "library/sync/SyncRemovedStore.h"

#include "base/AppPaths.h"
#include "base/AtomicFile.h"
#include "base/Base64.h"
#include "base/FieldTableJson.h"
#include "base/Log.h"

#include <algorithm>

namespace nembit {

namespace {

namespace fs = std::filesystem;

struct KindForm {
    static constexpr const char* expected = "a sync kind";
    static std::string_view toText(SyncKind kind) { return toString(kind); }
    static std::optional<SyncKind> fromText(std::string_view text) { return syncKindFromString(text); }
};

struct PayloadForm {
    static constexpr const char* expected = "Base64 text";
    static std::string toText(const std::string& bytes) { return base64::encode(bytes); }
    static std::optional<std::string> fromText(std::string_view text) { return base64::decode(text); }
};

struct StoredEntry : SyncRemovedStore::Entry {
    static constexpr auto fields() {
        using fields::field;
        using E = SyncRemovedStore::Entry;
        return std::tuple{field<KindForm>("kind", &E::kind), field("id", &E::id), field("title", &E::title),
                          field("removedAt", &E::removedAt), field<PayloadForm>("payload", &E::payload),
                          field("audioFile", &E::audioFile)};
    }
};

} // namespace

SyncRemovedStore::SyncRemovedStore(fs::path notesFile, fs::path audioDirectory)
    : notesFile_(std::move(notesFile)), audioDirectory_(std::move(audioDirectory)) {}

SyncRemovedStore SyncRemovedStore::atDefaultPlaces(const AppPaths& paths) {
    return SyncRemovedStore(paths.applicationSupport() / "Sync" / "removed-by-sync.json",
                            paths.documents() / "Removed by sync");
}

std::optional<std::vector<SyncRemovedStore::Entry>> SyncRemovedStore::readEntries() const {
    std::vector<Entry> out;
    try {
        const auto bytes = readFileIfExists(notesFile_);
        if (!bytes) return out;
        const json::Json array = json::parse(*bytes);
        if (!array.is_array()) return std::nullopt;
        for (const auto& element : array) {
            if (!element.is_object()) return std::nullopt;
            StoredEntry entry;
            fields::decodeFields(element, entry);
            out.push_back(entry);
        }
    } catch (const Error&) {
        return std::nullopt;
    }
    return out;
}

std::vector<SyncRemovedStore::Entry> SyncRemovedStore::entries() const {
    auto out = readEntries().value_or(std::vector<Entry>{});
    std::stable_sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.removedAt > b.removedAt; });
    return out;
}

bool SyncRemovedStore::save(const std::vector<Entry>& list) const {
    try {
        json::Json array = json::Json::array();
        for (const auto& entry : list) {
            json::Json object = json::Json::object();
            fields::encodeFields(object, StoredEntry{entry});
            array.push_back(std::move(object));
        }
        writeFileAtomically(notesFile_, json::dump(array));
        return true;
    } catch (const Error& e) {
        logLine("Sync", std::string("could not keep a removed note: ") + e.what());
        return false;
    }
}

bool SyncRemovedStore::add(const Entry& entry) const {
    auto list = readEntries();
    if (!list) {
        logLine("Sync", "could not keep a removed note: " + notesFile_.filename().string() + " could not be read");
        return false;
    }
    list->erase(std::remove_if(list->begin(), list->end(), [&](const Entry& e) { return e.id == entry.id; }),
                list->end());
    list->push_back(entry);
    return save(*list);
}

std::optional<std::string> SyncRemovedStore::setAsideAudio(const fs::path& file) const {
    std::error_code ec;
    if (!fs::exists(file, ec)) return std::nullopt;
    const std::string name = file.filename().string();
    fs::create_directories(audioDirectory_, ec);
    fs::path destination = audioDirectory_ / name;
    if (!ec && fs::exists(destination)) destination = audioDirectory_ / (Uuid::random().toString() + "-" + name);
    if (!ec) fs::rename(file, destination, ec);
    if (ec) {
        logLine("Sync", "could not set aside " + name + ": " + ec.message());
        return std::nullopt;
    }
    return destination.filename().string();
}

} // namespace nembit
