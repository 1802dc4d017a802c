/*
 * Checks model files against the SHA-256 values recorded beside them. verify() walks the model
 * folder, finds each file's sidecar by its relative path, and collects the files whose computed
 * hash differs. message() turns that list into one sentence. Nothing here deletes a file, although
 * the sentence says the model was removed, so a caller that shows it has to remove the folder
 * itself.
 */
#include "transcription/ModelIntegrity.h"

#include "base/Text.h"
#include "platform/speech/whisper/WhisperModelDownloader.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace nembit {

namespace fs = std::filesystem;

std::optional<std::string> ModelIntegrity::expectedHash(const fs::path& sidecar) {
    std::ifstream in(sidecar, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream whole;
    whole << in.rdbuf();
    const std::string bytes = whole.str();
    if (!text::isValidUtf8(bytes)) return std::nullopt;
    std::vector<std::string> pieces;
    size_t from = 0;
    while (from <= bytes.size()) {
        const size_t to = std::min(bytes.find('\n', from), bytes.size());
        // Empty lines are not counted, but a line of spaces is, since trimming comes later.
        if (to > from) pieces.push_back(bytes.substr(from, to - from));
        from = to + 1;
    }
    if (pieces.size() < 2) return std::nullopt;
    std::string hash = text::trimmed(pieces[1]);
    if (hash.size() != 64 ||
        !std::all_of(hash.begin(), hash.end(), [](unsigned char c) { return std::isxdigit(c) != 0; }))
        return std::nullopt;
    // Lower case matches the form sha256Hex() gives, so the two can be compared as plain strings.
    std::transform(hash.begin(), hash.end(), hash.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return hash;
}

std::optional<std::string> ModelIntegrity::sha256Hex(const fs::path& file, const std::stop_token& stop) {
    std::string hex = WhisperModelDownloader::sha256Hex(file, stop);
    // The downloader reports a file it cannot open as an empty string, which becomes "none" here
    // so it is not taken for a hash.
    if (hex.empty()) return std::nullopt;
    return hex;
}

std::vector<ModelIntegrity::Mismatch> ModelIntegrity::verify(const fs::path& modelFolder,
                                                             const fs::path& sidecarFolder,
                                                             const std::stop_token& stop) {
    std::vector<Mismatch> out;
    std::error_code ec;
    fs::recursive_directory_iterator it(modelFolder, ec), end;
    if (ec) return out;
    const std::string base = modelFolder.lexically_normal().string();
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        std::error_code typeError;
        if (!it->is_regular_file(typeError) || typeError) continue;
        const std::string path = it->path().lexically_normal().string();
        if (path.rfind(base, 0) != 0) continue;
        // For the folder "/m/base" the file "/m/base/x/y.bin" leaves "/x/y.bin", then "x/y.bin",
        // and its sidecar is "x/y.bin.metadata" under the sidecar folder.
        std::string relative = path.substr(base.size());
        while (!relative.empty() && relative.front() == '/') relative.erase(relative.begin());
        while (!relative.empty() && relative.back() == '/') relative.pop_back();
        const auto expected = expectedHash(sidecarFolder / (relative + ".metadata"));
        if (!expected) continue;
        const auto found = sha256Hex(it->path(), stop);
        if (!found) continue;
        if (*found != *expected) out.push_back({relative, *expected, *found});
    }
    // Directory order is unspecified, so sorting makes the result, and the file that message()
    // names, the same on each run.
    std::sort(out.begin(), out.end(), [](const Mismatch& a, const Mismatch& b) { return a.file < b.file; });
    return out;
}

std::optional<std::string> ModelIntegrity::message(const std::vector<Mismatch>& mismatches) {
    if (mismatches.empty()) return std::nullopt;
    std::string names = mismatches.front().file;
    if (mismatches.size() > 1) {
        // Only the first file is named: two mismatches read "a and 1 other", three read "a and 2
        // others".
        const size_t others = mismatches.size() - 1;
        names += " and " + std::to_string(others) + " other" + (others == 1 ? "" : "s");
    }
    return "The transcription model did not download correctly (" + names + "). " +
           "nembit has removed it and will fetch it again.";
}

} // namespace nembit
