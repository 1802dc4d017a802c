/*
 * Turns a pasted text or a chosen file into a stored assistant profile and keeps the last outcome
 * as a notice. Both routes meet in store(), which trims, stores through ConnectionsManager and
 * reports; a file first goes through readFile() and decodeText() on the background executor, and
 * its result is posted back to the main one. The model's own state (the notice and the count of
 * running reads) is touched on the main thread only, and changed fires after it is updated. The
 * profiles themselves stay in ConnectionsManager, whose own signal is passed on as changed.
 */
#include "settings/MemoryImportModel.h"

#include "account/ConnectionsManager.h"
#include "ai/AIDestination.h"
#include "app/PlatformWording.h"
#include "base/Executor.h"
#include "base/Graphemes.h"
#include "base/Text.h"
#include "settings/CountText.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nembit {

namespace {

constexpr std::size_t kLimit = ConnectionsManager::memoryCharacterLimit;

// How many bytes the UTF-8 sequence that starts with `lead` takes; 0 for a continuation byte.
std::size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    // Also reached by 0xF8 to 0xFF, which begin no UTF-8 sequence.
    return 0;
}

// Drops a UTF-8 sequence cut off at the end.
void cutBackToWholeSequence(std::string& bytes) {
    std::size_t start = bytes.size();
    // A sequence has at most four bytes, so its lead lies within the last four. For an end of E2
    // 82 the walk skips 82, finds E2 needing three bytes with only two there, and drops both; E2
    // 82 AC fits exactly and stays. Four continuation bytes in a row leave the text as it was.
    for (int back = 0; back < 4 && start > 0; ++back) {
        --start;
        const std::size_t length = sequenceLength(static_cast<unsigned char>(bytes[start]));
        if (length == 0) continue;
        if (start + length > bytes.size()) bytes.resize(start);
        return;
    }
}

// Each Latin-1 byte is its own code point, so this cannot fail. From 0x80 up it becomes two bytes:
// 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
std::string latin1ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
        } else {
            out.push_back(static_cast<char>(0xC0 | (b >> 6)));
            out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
    return out;
}

// Control characters other than the white space text is made of, counted by code point.
bool mostlyControls(const std::string& utf8) {
    std::size_t codePoints = 0, controls = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        // A stray continuation byte has length 0; counting it as 1 keeps the loop moving.
        const std::size_t length = std::max<std::size_t>(1, sequenceLength(b));
        std::uint32_t cp = b;
        // Two-byte sequences are decoded because the controls U+0080 to U+009F are written that
        // way: C2 85 gives 0x80 | 0x05 = 0x85. Longer sequences keep the lead byte as cp, which
        // the tests below do not count as a control.
        if (length == 2 && i + 1 < utf8.size()) cp = ((b & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
        ++codePoints;
        const bool whiteSpace = cp == '\t' || cp == '\n' || cp == '\r' || cp == '\f';
        if (!whiteSpace && (cp < 0x20 || cp == 0x7F || (length == 2 && cp >= 0x80 && cp < 0xA0))) ++controls;
        i += length;
    }
    // One control in ten code points is enough (10 >= 10), one in eleven is not (10 < 11). Empty
    // text passes and is turned down later by store().
    return codePoints > 0 && controls * 10 >= codePoints;
}

} // namespace

MemoryImportModel::MemoryImportModel(Dependencies deps) : deps_(deps) {
    connectionsChanged_ = deps_.connections.changed.connect([this] { changed(); });
}

MemoryImportModel::~MemoryImportModel() { *alive_ = false; }

std::string MemoryImportModel::rawValue(Source source) { return source == Source::chatGPT ? "chatGPT" : "claude"; }
std::string MemoryImportModel::name(Source source) { return source == Source::chatGPT ? "ChatGPT" : "Claude"; }
std::string MemoryImportModel::title(Source source) { return name(source) + " memory"; }
std::string MemoryImportModel::symbol(Source source) {
    return source == Source::chatGPT ? "sparkles" : "brain.head.profile";
}

bool MemoryImportModel::isImported(Source source) const {
    return source == Source::chatGPT ? deps_.connections.isChatGPTMemoryImported()
                                     : deps_.connections.isClaudeMemoryImported();
}

const std::string& MemoryImportModel::storedText(Source source) const {
    return source == Source::chatGPT ? deps_.connections.chatGPTMemoryContent() : deps_.connections.claudeMemoryContent();
}

std::string MemoryImportModel::status(Source source) const {
    if (!isImported(source)) return "Import an exported memory file, or paste it in";
    return "Imported, " + CountText::grouped(static_cast<std::int64_t>(text::graphemeCount(storedText(source)))) +
           " characters, used when the notes are written";
}

std::string MemoryImportModel::footer() { return MemoryWording::explanation(); }

std::string MemoryImportModel::counterText(std::string_view draft) {
    return CountText::grouped(static_cast<std::int64_t>(text::graphemeCount(draft))) + " / " +
           CountText::grouped(static_cast<std::int64_t>(kLimit)) + " characters";
}

// Two limits apply: characters as a reader counts them, and bytes. A draft of few characters that
// each take many bytes can pass the first and exceed the second, so the counter may be over while
// its number looks low.
bool MemoryImportModel::counterOverLimit(std::string_view draft) {
    return text::graphemeCount(draft) > kLimit || draft.size() > ConnectionsManager::memoryByteLimit;
}

std::string MemoryImportModel::removeMessage(Source source) {
    return "The imported " + name(source) + " profile is deleted from this " + std::string(PlatformWording::deviceName) +
           ", and the notes stop using it. You can import it again later.";
}

// Replaces the previous notice. Listeners run inside this call, so other state they read must be
// up to date before it.
void MemoryImportModel::setNotice(std::string message, Toast::Kind kind) {
    notice_ = Toast{std::move(message), kind};
    changed();
}

void MemoryImportModel::importText(std::string_view text, Source source, const std::string& origin) {
    store(text, source, origin, false);
}

// Where pasted and file text meet. `cut` says the file was already shortened while reading, which
// the sizes compared here cannot show.
void MemoryImportModel::store(std::string_view text, Source source, const std::string& origin, bool cut) {
    const std::string trimmed = text::trimmed(text);
    if (trimmed.empty()) return setNotice("Nothing to import.", Toast::Kind::failure);
    // Worked out before anything is stored, both to refuse an import that would keep nothing and
    // to tell the user how much was kept.
    const std::string kept = ConnectionsManager::keptMemory(trimmed);
    // A first character larger than a whole profile leaves nothing: the old profile stays.
    if (kept.empty())
        return setNotice("Nothing was imported: its first character alone is longer than a profile can hold.",
                         Toast::Kind::failure);
    if (source == Source::chatGPT) deps_.connections.importChatGPTMemory(trimmed);
    else deps_.connections.importClaudeMemory(trimmed);
    std::string message = "Imported " + name(source) + " memory from " + origin;
    if (cut || kept.size() < trimmed.size())
        message += ", trimmed to the first " +
                   CountText::grouped(static_cast<std::int64_t>(text::graphemeCount(kept))) + " characters";
    setNotice(message + ".", Toast::Kind::success);
}

void MemoryImportModel::importFailed(const std::string& description) {
    setNotice("The file was not imported: " + description, Toast::Kind::failure);
}

std::variant<MemoryImportModel::FileRead, std::string> MemoryImportModel::readFile(const std::filesystem::path& file) {
    // Opened without waiting, so a pipe or a device with nothing to say cannot hold the import up.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    // errno is turned into words at once, before another call can overwrite it.
    if (fd < 0) return std::string(std::strerror(errno)) + ".";
    struct stat info {};
    // Checked on the open descriptor, not the path, so the file tested is the one that is read. A
    // directory can be opened for reading too and is turned away here.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::string("It is not a regular file.");
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FileRead read;
    // One byte more than the limit tells a file of exactly 4,194,304 bytes, which is whole, from a
    // longer one, which is truncated.
    read.bytes.resize(readLimit + 1);
    std::size_t got = 0;
    while (got < read.bytes.size()) {
        const ssize_t n = ::read(fd, read.bytes.data() + got, read.bytes.size() - got);
        // A signal interrupted the read before any data came; this is no failure, so it is tried
        // again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::string("The file could not be read.");
        }
        if (n == 0) break;
        // A read may return less than was asked for, so the loop goes on until the buffer is full
        // or the file ends.
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    read.bytes.resize(got);
    if (read.bytes.size() > readLimit) {
        read.bytes.resize(readLimit);
        read.truncated = true;
        // Without this, a cut through the middle of a character would make the text invalid UTF-8,
        // and decodeText() would take the whole file for Latin-1.
        cutBackToWholeSequence(read.bytes);
    }
    return read;
}

std::optional<std::string> MemoryImportModel::decodeText(std::string_view bytes) {
    // A NUL is valid UTF-8, so it has to be looked for separately.
    if (bytes.find('\0') != std::string_view::npos) return std::nullopt;
    std::string text = text::isValidUtf8(bytes) ? std::string(bytes) : latin1ToUtf8(bytes);
    // Latin-1 accepts any byte, so this test is what turns away binary data that has no NUL.
    if (mostlyControls(text)) return std::nullopt;
    return text;
}

void MemoryImportModel::importFile(const std::filesystem::path& file, Source source) {
    // A count, not a flag: several files may be in progress, and isReadingFile() holds until the
    // last one is done.
    ++reading_;
    changed();
    // The weak pointer expires when the model is destroyed. The background part carries `this` but
    // calls only static functions, so it may outlive the model.
    std::weak_ptr<bool> alive = alive_;
    Executor* main = &deps_.main;
    deps_.background.post([this, alive, main, file, source] {
        auto read = readFile(file);
        std::optional<std::string> failure;
        std::optional<std::string> decoded;
        bool truncated = false;
        if (auto* problem = std::get_if<std::string>(&read)) {
            failure = "Could not read the file: " + *problem;
        } else {
            auto& got = std::get<FileRead>(read);
            truncated = got.truncated;
            decoded = decodeText(got.bytes);
            if (!decoded) failure = "That file is not readable text.";
        }
        main->post([this, alive, file, source, failure, decoded = std::move(decoded), truncated] {
            if (alive.expired()) return;
            // Lowered before setNotice() or store(), since both fire changed and the page would
            // otherwise still show a file being read.
            --reading_;
            if (failure) return setNotice(*failure, Toast::Kind::failure);
            // `decoded` holds a value here: without one, a failure was set above.
            store(*decoded, source, file.filename().string(), truncated);
        });
    });
}

void MemoryImportModel::removeMemory(Source source) {
    if (source == Source::chatGPT) deps_.connections.clearChatGPTMemory();
    else deps_.connections.clearClaudeMemory();
    setNotice(name(source) + " memory removed.", Toast::Kind::success);
}

} // namespace nembit
