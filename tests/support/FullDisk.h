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

// A folder that a program started with enterInChild() sees as a small file
// system: a tmpfs in a mount namespace that a helper process holds for as
// long as this lives, so the test reaches what the program wrote there
// (through inside()) while it runs and after it ended. Nothing of it reaches
// the rest of the machine.
class FullDiskFolder {
public:
    explicit FullDiskFolder(std::filesystem::path folder);
    ~FullDiskFolder();
    FullDiskFolder(const FullDiskFolder&) = delete;
    FullDiskFolder& operator=(const FullDiskFolder&) = delete;

    // False when this machine cannot give it a namespace of its own; a test then skips.
    bool available() const { return holder_ > 0; }
    // `path`, which lies in the folder, as this process reaches it.
    std::filesystem::path inside(const std::filesystem::path& path) const;
    // Takes the room that is left; fill() again after a write took some.
    bool fill();
    // Gives it back.
    void freeRoom();
    // For QProcess::setChildProcessModifier: the program sees the folder as the tmpfs. A child that cannot
    // ends at once with kNoFullDisk.
    std::function<void()> enterInChild() const;
    static constexpr int kNoFullDisk = 124;

private:
    std::filesystem::path folder_;
    int holder_ = -1;
    // Closed, it lets the holder go.
    int hold_ = -1;
};

} // namespace nembit::test
