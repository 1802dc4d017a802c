#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace nembit::test {

// Runs `work` in a child process that sees `folder` as a small file system
// with no space left (a tmpfs in a mount namespace of its own, filled up), and
// answers what `work` returned. Nothing when this machine cannot give the
// child such a namespace; a test then skips.
std::optional<std::string> onFullDisk(const std::filesystem::path& folder, const std::function<std::string()>& work);

} // namespace nembit::test
