#pragma once

#include "base/Date.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace nembit {

class SyncWrites;
class UserDefaults;

// Which account this computer's library belongs to for sync: an owner tag in
// the user defaults. Holds no state of its own.
class SyncLibraryOwner {
public:
    static constexpr std::string_view defaultsKey = "nembit.sync.libraryOwner";

    // The lower-case hexadecimal SHA-256 of the account id: 64 characters.
    static std::string tag(std::string_view accountId);
    static std::optional<std::string> stored(const UserDefaults& defaults);
    // The tag whose journal takes local changes now: the signed-in account's,
    // else the stored owner's, else "unowned".
    static std::string currentTag(const std::optional<std::string>& signedInAccountId, const UserDefaults* defaults);
    static void store(UserDefaults& defaults, std::string_view accountId);
    static bool needsQuestion(const std::optional<std::string>& storedOwner, std::string_view accountId,
                              std::size_t unsyncedItems, bool settingsChanged);
    // Takes a library no account owns yet, with the changes journaled before
    // sign-in: with `writes`, those still to be written too.
    static void claimUnowned(UserDefaults& defaults, std::string_view accountId,
                             const std::filesystem::path& syncFolder, Date now, SyncWrites* writes = nullptr);
};

} // namespace nembit
