#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace nembit {

// "file:///home/a/Documents/Recordings/x%20y.wav" for an absolute path, with
// everything outside the URL path characters percent-encoded; nothing for an
// empty or relative path, which no file URL can name.
std::optional<std::string> fileURLString(const std::filesystem::path& path);

// The absolute path of a "file" URL with an empty or "localhost" host;
// nothing for any other text (another scheme, a bad escape, a relative path).
std::optional<std::filesystem::path> pathFromFileURL(std::string_view url);

} // namespace nembit
