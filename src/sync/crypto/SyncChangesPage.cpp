/*
 * Decodes a JSON feed page in two layers: the page reads its own keys, and the entry codec handles
 * the elements of "changes", so one malformed entry throws and no partial page is returned.
 */
#include "sync/crypto/SyncChangesPage.h"

#include "base/Json.h"

namespace nembit::json {

// Has to be declared before the page decode below, whose vector decode relies on it.
template <>
struct Codec<SyncChange> {
    static SyncChange decode(const Json& j) {
        if (!j.is_object()) wrongForm("an object");
        SyncChange change;
        change.id = get<Uuid>(j, "id");
        change.kind = get<std::string>(j, "kind");
        change.revision = get<std::int64_t>(j, "revision");
        change.seq = get<std::int64_t>(j, "seq");
        change.deleted = get<bool>(j, "deleted");
        change.updatedAt = get<std::string>(j, "updatedAt");
        // Looked up with find because get throws on a missing key; null or 1 reads as false.
        const auto expired = j.find("expired");
        change.expired = expired != j.end() && expired->is_boolean() && expired->get<bool>();
        return change;
    }
};

} // namespace nembit::json

namespace nembit {

SyncChangesPage SyncChangesPage::decode(std::string_view body) {
    const json::Json j = json::parse(body);
    if (!j.is_object()) json::wrongForm("an object");
    SyncChangesPage page;
    page.changes = json::get<std::vector<SyncChange>>(j, "changes");
    page.next = json::get<std::int64_t>(j, "next");
    page.more = json::get<bool>(j, "more");
    page.latest = json::get<std::int64_t>(j, "latest");
    return page;
}

} // namespace nembit
