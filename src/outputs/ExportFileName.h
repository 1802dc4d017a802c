#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace nembit {

struct AudioRecordingSession;

// The scalar itself (as UTF-8) when `allowed` holds it, else "-".
std::string fileNameScalar(char32_t scalar, const std::function<bool(char32_t)>& allowed);

// Safe file names for exports, made from a recording's title.
struct ExportFileName {
    static constexpr std::size_t maximumLength = 60;
    static constexpr std::string_view fallback = "nembit-recording";

    // Letters, marks and digits of every script, space, "-" and "_".
    static bool isAllowed(char32_t scalar);
    // The longest file name the file systems in use take, in bytes.
    static constexpr std::size_t maximumBytes = 255;

    // Without extension; "nembit-recording" when nothing is left of the title.
    // Cut between user-perceived characters so that the name, a "." and
    // `extension` fit in maximumBytes.
    static std::string make(std::string_view title, std::string_view extension = {});
    static std::string make(const AudioRecordingSession& session);
    // make(session's title, extension) + "." + extension.
    static std::string withExtension(const AudioRecordingSession& session, std::string_view extension);
    // The temporary folder plus make(session) with `extension`.
    static std::filesystem::path temporaryURL(const AudioRecordingSession& session, std::string_view extension);
};

} // namespace nembit
