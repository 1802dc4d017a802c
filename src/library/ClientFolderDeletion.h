#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nembit {

// The wording of the confirmation shown before a client folder is deleted.
class ClientFolderDeletion {
public:
    static constexpr std::string_view title = "Delete this client?";
    static constexpr std::string_view cancelButton = "Cancel";
    static constexpr std::string_view deleteButton = "Delete client";

    // What the deletion takes with it, built from the counts of the moment
    // the confirmation is shown.
    static std::string message(std::string_view folderName, std::size_t recordingCount, std::size_t chatCount,
                               bool syncOn);
};

} // namespace nembit
