#pragma once

#include <filesystem>
#include <functional>

namespace nembit::test {

// For a child process about to start a program (QProcess::setChildProcessModifier): the child sees `folder`
// read-only, whoever it runs as, through a mount namespace of its own; the rest of the machine sees nothing
// of it. A child that cannot have one ends at once with `kNoReadOnlyFolder`.
std::function<void()> readOnlyInChild(const std::filesystem::path& folder);
inline constexpr int kNoReadOnlyFolder = 125;

// Whether this machine lets a child process see a folder read-only that way; a test skips when it does not.
bool canMakeFoldersReadOnly(const std::filesystem::path& folder);

} // namespace nembit::test
