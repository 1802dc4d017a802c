/*
 * Reserves a name by leaving an empty file on disk and hands back its path, which the caller has
 * to remove.
 */
#include "base/PrivateTemporaryFile.h"

#include "base/AtomicFile.h"
#include "base/Error.h"
#include "base/Uuid.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace nembit {

std::filesystem::path createPrivateTemporaryFile(const std::filesystem::path& folder, std::string_view prefix,
                                                 std::string_view suffix) {
    createPrivateFolders(folder);
    // The X's must stand right before the suffix, whose length mkstemps is told; it writes the
    // letters it chose into `name`.
    std::string name = (folder / (std::string(prefix) + Uuid::random().toString() + "-XXXXXX")).string();
    name += suffix;
    // mkstemps creates the file 0600 and fails rather than reuse a name.
    const int fd = ::mkstemps(name.data(), static_cast<int>(suffix.size()));
    if (fd < 0) throw Error("Could not make a temporary file in " + folder.string() + ".");
    ::close(fd);
    return name;
}

} // namespace nembit
