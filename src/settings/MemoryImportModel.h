#pragma once

#include "app/Toast.h"
#include "base/Signal.h"

#include <array>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace nembit {

class ConnectionsManager;
class Executor;

// What the AI memory import section shows and does, without a display: a row
// per assistant, importing a profile from a file or pasted text, removing it,
// and the last outcome. Main thread; a file is read off it.
class MemoryImportModel {
public:
    enum class Source { chatGPT, claude };
    static constexpr std::array<Source, 2> sources{Source::chatGPT, Source::claude};

    // A regular file is read up to this many bytes; a profile keeps less.
    static constexpr std::size_t readLimit = 4 * 1024 * 1024;

    struct Dependencies {
        ConnectionsManager& connections;
        Executor& background;
        Executor& main;
    };

    explicit MemoryImportModel(Dependencies deps);
    ~MemoryImportModel();
    MemoryImportModel(const MemoryImportModel&) = delete;
    MemoryImportModel& operator=(const MemoryImportModel&) = delete;

    Signal<> changed;

    static std::string rawValue(Source source);
    static std::string name(Source source);
    static std::string title(Source source);
    static std::string symbol(Source source);

    bool isImported(Source source) const;
    const std::string& storedText(Source source) const;
    // "Imported, 12,345 characters, used when the notes are written", or the hint to import.
    std::string status(Source source) const;
    std::string menuLabel(Source source) const { return isImported(source) ? "Manage" : "Import"; }
    const std::optional<Toast>& notice() const { return notice_; }
    // Whether a file is being read now.
    bool isReadingFile() const { return reading_ > 0; }

    static std::string footer();
    static constexpr std::string_view pasteSubtitle =
        "Paste the profile ChatGPT or Claude gave you when you asked it what it remembers about you.";
    // "1,234 / 200,000 characters", counting the text as typed.
    static std::string counterText(std::string_view draft);
    static bool counterOverLimit(std::string_view draft);
    static std::string removeTitle(Source source) { return "Remove " + title(source) + "?"; }
    static std::string removeMessage(Source source);

    // Stores the trimmed text as the source's profile; `origin` names where it came from.
    void importText(std::string_view text, Source source, const std::string& origin);
    // Reads and decodes the file off the main thread, then imports it under its file name.
    void importFile(const std::filesystem::path& file, Source source);
    // The open panel failed before any file was chosen.
    void importFailed(const std::string& description);
    void removeMemory(Source source);

    // A file's bytes as profile text: UTF-8, else ISO Latin-1; none for what
    // is not text at all (a NUL byte, or a tenth or more control characters).
    static std::optional<std::string> decodeText(std::string_view bytes);
    // The whole file, or its first `readLimit` bytes (cut back to a whole
    // UTF-8 sequence) with `truncated` set; the error's sentence when it cannot
    // be read or is not a regular file (a pipe would never end).
    struct FileRead {
        std::string bytes;
        bool truncated = false;
    };
    static std::variant<FileRead, std::string> readFile(const std::filesystem::path& file);

private:
    void store(std::string_view text, Source source, const std::string& origin, bool cut);
    void setNotice(std::string message, Toast::Kind kind);

    Dependencies deps_;
    std::optional<Toast> notice_;
    int reading_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    Connection connectionsChanged_;
};

} // namespace nembit
