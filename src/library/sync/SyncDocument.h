#pragma once

#include "base/Date.h"
#include "base/Error.h"
#include "library/sync/JSONValue.h"
#include "library/sync/SyncMerge.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace nembit {

// One synced item: the unit's JSON object with a stamp per top-level key and
// the times list elements were removed and added. Its encoded bytes are what
// is sealed and pushed.
struct SyncDocument {
    using Times = std::map<std::string, Date>;
    using ListTimes = std::map<std::string, Times>;

    Date updatedAt;
    JSONValue::Object value;
    Times stamps;
    ListTimes removed;
    ListTimes added;

    enum class Failure { unsupportedVersion, notAnObject, malformed };
    class Error : public CaseError<Failure> {
    public:
        explicit Error(Failure failure, std::int64_t version = 0);
        std::int64_t version() const { return version_; }
        friend bool operator==(const Error& a, const Error& b) {
            return a.which() == b.which() && a.version_ == b.version_;
        }

    private:
        std::int64_t version_;
    };

    // The document's bytes (format version 1). Throws SyncCoding::EncodeError
    // when the value holds something JSON cannot express: an empty result would
    // be sealed and pushed over every device's good copy.
    std::string encoded() const;
    // Throws SyncCoding::DecodeError for bytes that are no JSON, else Error.
    static SyncDocument decode(std::string_view bytes);

    static SyncDocument merge(const SyncDocument& local, const SyncDocument& remote,
                              const std::map<std::string, SyncListRule>& rules, const std::set<std::string>& setKeys);

    friend bool operator==(const SyncDocument&, const SyncDocument&) = default;
};

} // namespace nembit
