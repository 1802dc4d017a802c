/*
 * Reads the reference recordings, arrays and expected numbers from a folder beside the source
 * tree, and measures how far a computed array lies from a stored one. The manifest is parsed once,
 * on first use, and a model's file, vectors and tolerances are looked up in it by name. Arrays and
 * recordings are read from disk again at each call and returned by value.
 */
#include "WhisperReference.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace nembit::test {

namespace {

// Binary mode keeps the bytes as stored on platforms that would otherwise translate line ends.
std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

const std::filesystem::path& WhisperReference::folder() {
    static const std::filesystem::path path =
        std::filesystem::path(NEMBIT_SOURCE_DIR) / ".." / "shared" / "whisper-reference";
    return path;
}

bool WhisperReference::present() { return std::filesystem::exists(folder() / "manifest.json"); }

// The static outlives the calls, so callers may keep references into it. If reading or parsing
// throws, the static stays uninitialised and the next call tries again.
const nlohmann::json& WhisperReference::manifest() {
    static const nlohmann::json json = nlohmann::json::parse(slurp(folder() / "manifest.json"));
    return json;
}

std::vector<float> WhisperReference::floats(const std::string& relativePath) {
    std::string bytes = slurp(folder() / relativePath);
    // The file is bare 32-bit floats in the machine's own byte order. Bytes after the last whole
    // float are dropped: 10 bytes give 2 values.
    std::vector<float> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

std::vector<float> WhisperReference::wav(const std::string& relativePath) {
    std::string bytes = slurp(folder() / relativePath);
    // Chunks start after the 12-byte RIFF header, each with a 4-byte id and a 4-byte size before
    // its content.
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        uint32_t size;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (bytes.compare(at, 4, "data") == 0) {
            // The declared size is cut to what the file holds: a size of 100 with 10 bytes left
            // gives 5 samples.
            std::vector<float> out(std::min<size_t>(size, bytes.size() - at - 8) / 2);
            for (size_t i = 0; i < out.size(); ++i) {
                int16_t s;
                std::memcpy(&s, bytes.data() + at + 8 + 2 * i, 2);
                out[i] = float(s) / 32768.0f;
            }
            return out;
        }
        // Chunks are padded to an even length, so a chunk of size 5 moves on by 8 + 5 + 1 = 14
        // bytes.
        at += 8 + size + (size & 1);
    }
    throw std::runtime_error("no data chunk in " + relativePath);
}

std::filesystem::path WhisperReference::modelPath(const std::string& name) {
    return folder() / model(name)["file"].get<std::string>();
}

// The manifest is const, so the lookup cannot add a missing entry; the name must be in it.
const nlohmann::json& WhisperReference::model(const std::string& name) { return manifest()["models"][name]; }

const nlohmann::json& WhisperReference::tolerances(const std::string& name) {
    return manifest()["tolerances"][model(name)["tolerance_class"].get<std::string>()];
}

// A fixed list, not read from the manifest, because the test suites are instantiated with it even
// where the reference folder is absent.
std::vector<std::string> WhisperReference::modelNames() {
    return {"synthetic-en-f16", "synthetic-multi-q5_0", "synthetic-en-3dec-f16", "synthetic-en-512-q5_0",
            "synthetic-v3-128mel-q5_0"};
}

std::string Difference::describe() const {
    std::ostringstream s;
    s << "max_abs " << maxAbs << ", rel_l2 " << relL2;
    return s.str();
}

Difference compare(const std::vector<float>& ours, const std::vector<float>& reference) {
    Difference d;
    if (ours.size() != reference.size()) {
        // Infinity exceeds any finite limit, so arrays of unequal length fail the caller's check
        // without being compared.
        d.maxAbs = d.relL2 = INFINITY;
        return d;
    }
    double diff = 0, norm = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        double e = double(ours[i]) - double(reference[i]);
        d.maxAbs = std::max(d.maxAbs, std::fabs(e));
        diff += e * e;
        norm += double(reference[i]) * double(reference[i]);
    }
    // The error is relative to the reference's length: {3, 5} against {3, 4} gives sqrt(1) /
    // sqrt(25) = 0.2, with maxAbs 1.
    d.relL2 = std::sqrt(diff) / std::sqrt(norm);
    return d;
}

} // namespace nembit::test
