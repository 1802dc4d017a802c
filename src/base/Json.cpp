#include "base/Json.h"

namespace nembit::json {

Json parse(std::string_view text) {
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::exception& e) {
        throw DecodeError("The data is not valid JSON.");
    }
}

std::string dump(const Json& value) {
    try {
        return value.dump();
    } catch (const Json::exception&) {
        throw EncodeError("The data holds text that is not valid UTF-8.");
    }
}

std::string dumpPretty(const Json& value) {
    try {
        return value.dump(2);
    } catch (const Json::exception&) {
        throw EncodeError("The data holds text that is not valid UTF-8.");
    }
}

namespace {
thread_local bool isoDates = false;
} // namespace

IsoDateScope::IsoDateScope() : previous_(isoDates) { isoDates = true; }
IsoDateScope::~IsoDateScope() { isoDates = previous_; }

Date Codec<Date>::decode(const Json& j) {
    if (!isoDates) return Date{Codec<double>::decode(j)};
    if (!j.is_string()) wrongForm("a date");
    const auto& text = j.get_ref<const std::string&>();
    if (auto date = iso8601::parse(text, true)) return *date;
    throw DecodeError("Not an ISO 8601 date: " + text);
}

Json Codec<Date>::encode(const Date& v) {
    if (!isoDates) return Codec<double>::encode(v.secondsSinceReferenceDate);
    if (!std::isfinite(v.secondsSinceReferenceDate)) throw EncodeError("A date that is not finite cannot be saved.");
    return iso8601::formatMillis(v);
}

void wrongForm(std::string_view expected) {
    throw DecodeError("A value is not " + std::string(expected) + ".");
}

void rethrowInKey(std::string_view key, const DecodeError& inner) {
    throw DecodeError(std::string(inner.what()) + " (in \"" + std::string(key) + "\")");
}

Date getIsoDate(const Json& obj, std::string_view key, bool allowFraction) {
    auto d = getOptionalIsoDate(obj, key, allowFraction);
    if (!d) throw DecodeError("The required value \"" + std::string(key) + "\" is missing.");
    return *d;
}

std::optional<Date> getOptionalIsoDate(const Json& obj, std::string_view key, bool allowFraction) {
    auto text = getOptional<std::string>(obj, key);
    if (!text) return std::nullopt;
    auto d = iso8601::parse(*text, allowFraction);
    if (!d) throw DecodeError("The value of \"" + std::string(key) + "\" is not an ISO 8601 date.");
    return d;
}

void putIsoDate(Json& obj, std::string_view key, Date date) { obj[std::string(key)] = iso8601::format(date); }

void putIsoDateMillis(Json& obj, std::string_view key, Date date) {
    obj[std::string(key)] = iso8601::formatMillis(date);
}

} // namespace nembit::json
