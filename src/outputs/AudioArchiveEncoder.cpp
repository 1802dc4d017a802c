/*
 * Makes the compressed copy of a recording for upload and settles its file name. prepareCopy goes
 * by the extension, encodes into a private temporary file and returns either that file or the
 * source, while m4aNamedURL looks at the content's first bytes. Ordinary failures become a
 * fallback to the source, but a stop passes through to the caller as an exception.
 */
#include "outputs/AudioArchiveEncoder.h"

#include "base/Error.h"
#include "base/PrivateTemporaryFile.h"
#include "base/QuitStop.h"
#include "platform/audio/AacFileEncoder.h"
#include "platform/audio/AudioFileReader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>

namespace nembit::AudioArchiveEncoder {

namespace fs = std::filesystem;

namespace {

std::string lowerExtension(const fs::path& file) {
    std::string extension = file.extension().string();
    // The extension comes with its dot, so "Talk.WAV" gives ".WAV" here and "wav" at the end.
    if (!extension.empty()) extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return extension;
}

} // namespace

bool isUncompressed(const fs::path& file) {
    static constexpr std::array<std::string_view, 5> kinds = {"wav", "wave", "aif", "aiff", "caf"};
    const std::string extension = lowerExtension(file);
    for (const auto kind : kinds)
        if (extension == kind) return true;
    return false;
}

bool isMPEG4(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    char head[12] = {};
    in.read(head, sizeof head);
    // A file shorter than the twelve bytes asked for ends the read early, but gcount still tells
    // how many arrived, and eight are enough.
    return in.gcount() >= 8 && std::string_view(head + 4, 4) == "ftyp";
}

fs::path m4aNamedURL(const fs::path& name, const fs::path& content) {
    const std::string extension = lowerExtension(name);
    // With MPEG-4 content, "talk.wav" becomes "talk.m4a", while "talk.MP4" stays because the
    // comparison is in lower case.
    if (!isMPEG4(content) || extension == "m4a" || extension == "mp4") return name;
    fs::path renamed = name;
    renamed.replace_extension(fileExtension);
    return renamed;
}

void encode(const fs::path& source, const fs::path& destination, std::stop_token stop) {
    const auto info = AudioFileReader::probe(source);
    if (!info || info->frameCount <= 0 || !(info->sampleRate > 0))
        throw Error("The recording holds no audio to compress.");
    AacFileEncoder::encode(source, destination, std::move(stop));
}

Copy prepareCopy(const fs::path& source, const fs::path& temporaryFolder, std::stop_token stop) {
    if (!isUncompressed(source)) return {source, false, false};
    try {
        const fs::path destination =
            createPrivateTemporaryFile(temporaryFolder, temporaryPrefix, "." + std::string(fileExtension));
        // Removes the copy on every way out but success.
        TemporaryFileRemover remover(destination);
        encode(source, destination, std::move(stop));
        std::error_code ec;
        const auto size = fs::file_size(destination, ec);
        // An unreadable size is treated like an empty file. The remover is still armed, so the
        // copy is deleted on return.
        if (ec || size == 0) return {source, false, true};
        remover.release();
        return {destination, true, false};
    } catch (const MainLoopStopped&) {
        throw; // quitting: nothing is to be uploaded, the file as it is neither
    } catch (const std::exception&) {
        // Also reached when the temporary file cannot be created, since that happens inside the
        // try.
        return {source, false, true};
    }
}

} // namespace nembit::AudioArchiveEncoder
