/*
 * Supplies the checks and texts the upload code shares: whether a service is configured, whether
 * an account ID is well formed, under which key a copy is stored and how a failed reply is worded.
 * The functions are static and keep no state, so each result depends on the arguments, and for the
 * key also on the local time zone.
 */
#include "outputs/CloudflareR2Uploader.h"

#include "base/Date.h"
#include "base/Text.h"

#include <algorithm>
#include <cctype>
#include <ctime>

namespace nembit {

bool CloudflareR2Uploader::serviceConfigured(std::string_view serviceAddress, std::string_view bearerToken) {
    return !text::isBlank(serviceAddress) && !text::isBlank(bearerToken);
}

bool CloudflareR2Uploader::isValidAccountId(std::string_view accountId) {
    // Capital A to F fail too. The ID becomes part of a host name, so dots and slashes must not
    // get through.
    return accountId.size() == 32 && std::all_of(accountId.begin(), accountId.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::string CloudflareR2Uploader::objectKey(const Uuid& recordingId, std::string_view extension, const Date& date) {
    const auto seconds = static_cast<std::time_t>(date.unixSeconds());
    std::tm local{};
    localtime_r(&seconds, &local);
    std::string ext(extension);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // tm_year counts from 1900, so 125 gives "recordings/2025/<ID>.nsa".
    return "recordings/" + std::to_string(local.tm_year + 1900) + "/" + recordingId.toString() + "." +
           (ext.empty() ? std::string("bin") : ext);
}

std::string CloudflareR2Uploader::statusMessage(int status, std::string_view body) {
    // A body that is not valid UTF-8 is dropped whole.
    const std::string text = text::isValidUtf8(body) ? text::trimmed(body) : std::string();
    const std::string detail = text.empty() ? std::string() : ": " + text::prefixOfCharacters(text, 200);
    const std::string code = "HTTP " + std::to_string(status);
    if (status == 401 || status == 403) return code + ": credentials rejected" + detail;
    if (status == 404) return code + ": bucket or address not found" + detail;
    return code + detail;
}

} // namespace nembit
