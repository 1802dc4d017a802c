#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nembit {

class AccountManager;
class AppSettings;

// Where the audio archive goes: the service's archive, the user's own R2
// bucket, or nowhere.
enum class ArchiveDestination { worker, direct, unconfigured };

namespace archiveDestination {

// The one rule every place uses. A text is blank when only spaces, tabs and
// other space separators are left; line breaks count as content.
ArchiveDestination resolve(std::string_view serviceAddress, std::string_view bearerToken, std::string_view accountId,
                           std::string_view accessKeyId, std::string_view secretAccessKey, bool preferOwnBucket);
bool isConfigured(ArchiveDestination destination);
// The rule applied to the settings and account as they are now.
ArchiveDestination current(const AppSettings& settings, const AccountManager& account);
ArchiveDestination current();
// What the archive actions show instead of archiving when nothing is set up.
std::optional<std::string> unconfiguredNotice(ArchiveDestination destination);

} // namespace archiveDestination

} // namespace nembit
