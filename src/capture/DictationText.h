#pragma once

#include "base/Date.h"
#include "capture/DictationTone.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nembit {

struct AudioRecordingSession;

// The text side of quick dictation: tones, sentences, joining and memo files.
namespace DictationText {

inline constexpr std::string_view introduction =
    "Speak and your words appear here as text, ready to tidy up, copy or send. To record a meeting and get a "
    "transcript, notes and to-dos afterwards, use Record instead.";
// The source of the window's memos in the library.
inline constexpr std::string_view sourceDeviceName = "Computer dictation";
inline constexpr std::string_view microphoneTakenMessage = "Dictation stopped: something else took the microphone.";
// The recogniser here never sends audio anywhere; kept for a recogniser that could.
inline constexpr std::string_view onDeviceLanguageMessage =
    "Dictation runs only on this computer, and this computer cannot recognise speech in your language without "
    "sending it away. Add a speech model for the language, or change the language.";

// The text in `tone`. Blank text comes back unchanged; `original` is never trimmed.
std::string rewrite(std::string_view text, DictationTone tone);
// Pieces between ".", "?" and "!", trimmed, empty ones left out.
std::vector<std::string> sentences(std::string_view text);
// Both trimmed, joined by one space when both have text.
std::string join(std::string_view earlier, std::string_view later);

// "memo_" + whole seconds since 1970 + ".txt"; `attempt` > 1 adds "_<attempt>"
// before the extension so a second memo in the same second gets its own file.
std::string memoFileName(Date savedAt, int attempt = 1);
// Writes the memo under `folder` (created when missing) into a file no other
// memo uses and returns its path. A write that fails is logged and the path
// it was meant for returned: the text still goes into the library.
std::filesystem::path writeMemoFile(const std::filesystem::path& folder, std::string_view text, Date savedAt);

// "Dec 16, 2026, 3:05 AM" in the user's locale and time zone.
std::string dateTimeText(Date date);

// The library's note for a memo file: no audio, the text as transcript and summary.
AudioRecordingSession memoSession(std::string_view text, std::string_view sourceDeviceName,
                                  const std::filesystem::path& memoFile, Date savedAt);
// Writes the memo file under `dictationsFolder` and offers its note to the
// library through `addToLibrary`; the note when the library took it.
std::optional<AudioRecordingSession> saveMemo(
    std::string_view text, std::string_view sourceDeviceName,
    const std::function<bool(const AudioRecordingSession&)>& addToLibrary,
    const std::filesystem::path& dictationsFolder, Date now);

} // namespace DictationText

} // namespace nembit
