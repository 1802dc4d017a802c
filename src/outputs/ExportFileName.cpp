#include "outputs/ExportFileName.h"

#include "base/Text.h"
#include "library/AudioRecordingSession.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace nembit {

std::string fileNameScalar(char32_t scalar, const std::function<bool(char32_t)>& allowed) {
    if (!allowed(scalar)) return "-";
    char bytes[U8_MAX_LENGTH];
    int32_t length = 0;
    UBool error = false;
    U8_APPEND(bytes, length, U8_MAX_LENGTH, UChar32(scalar), error);
    return error ? std::string("-") : std::string(bytes, std::size_t(length));
}

bool ExportFileName::isAllowed(char32_t scalar) {
    if (scalar == U' ' || scalar == U'-' || scalar == U'_') return true;
    const auto mask = U_GET_GC_MASK(UChar32(scalar));
    return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

std::string ExportFileName::make(std::string_view title, std::string_view extension) {
    std::string mapped;
    mapped.reserve(title.size());
    const auto* text = reinterpret_cast<const uint8_t*>(title.data());
    const auto length = int32_t(title.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(text, i, length, c);
        // An ill-formed byte counts as a character that is not allowed.
        mapped += c < 0 ? std::string("-") : fileNameScalar(char32_t(c), isAllowed);
    }
    // Spaces become hyphens, runs of hyphens one, none at either end.
    std::string name;
    for (char c : text::trimmed(mapped)) {
        if (c == ' ') c = '-';
        if (c == '-' && (name.empty() || name.back() == '-')) continue;
        name.push_back(c);
    }
    if (!name.empty() && name.back() == '-') name.pop_back();
    if (name.empty()) return std::string(fallback);

    // At most 60 user-perceived characters, and few enough bytes for the
    // extension (one Indic or emoji character takes many); a cut name may end in "-".
    const std::size_t reserved = extension.empty() ? 0 : extension.size() + 1;
    const std::size_t room = reserved < maximumBytes ? maximumBytes - reserved : 0;
    std::string cut = text::prefixOfCharacters(name, maximumLength, room);
    return cut.empty() ? std::string(fallback) : cut;
}

std::string ExportFileName::make(const AudioRecordingSession& session) { return make(session.title); }

std::string ExportFileName::withExtension(const AudioRecordingSession& session, std::string_view extension) {
    return make(session.title, extension) + "." + std::string(extension);
}

std::filesystem::path ExportFileName::temporaryURL(const AudioRecordingSession& session, std::string_view extension) {
    return std::filesystem::temp_directory_path() / withExtension(session, extension);
}

} // namespace nembit
