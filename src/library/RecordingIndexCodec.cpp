#include "library/RecordingIndexCodec.h"

#include "base/AtomicFile.h"
#include "base/Json.h"

#include <fstream>

namespace nembit {

RecordPiece RecordPiece::owning(std::string encoded) {
    auto owner = std::make_shared<const std::string>(std::move(encoded));
    return RecordPiece{owner, std::string_view(*owner)};
}

std::shared_ptr<const std::string> RecordingIndexCodec::readFile(const std::filesystem::path& file) {
    auto bytes = readFileIfExists(file);
    if (!bytes) return nullptr;
    return std::make_shared<const std::string>(std::move(*bytes));
}

DecodedIndex RecordingIndexCodec::decodeIndex(std::shared_ptr<const std::string> bytes) {
    const json::Json array = json::parse(*bytes);
    if (!array.is_array()) json::wrongForm("a list of recordings");
    DecodedIndex out;
    out.records.reserve(array.size());
    std::size_t index = 0;
    for (const auto& element : array) {
        try {
            out.records.push_back(json::decode<AudioRecordingSession>(element));
        } catch (const json::DecodeError& e) {
            throw json::DecodeError(std::string(e.what()) + " (in recording " + std::to_string(index + 1) + ")");
        }
        ++index;
    }
    out.pieces.resize(out.records.size());
    return out;
}

std::optional<std::vector<std::optional<AudioRecordingSession>>>
RecordingIndexCodec::decodeEachRecord(std::string_view bytes) {
    json::Json array;
    try {
        array = json::parse(bytes);
    } catch (const json::DecodeError&) {
        return std::nullopt;
    }
    if (!array.is_array()) return std::nullopt;
    std::vector<std::optional<AudioRecordingSession>> out;
    out.reserve(array.size());
    for (const auto& element : array) {
        try {
            out.push_back(json::decode<AudioRecordingSession>(element));
        } catch (const json::DecodeError&) {
            out.push_back(std::nullopt);
        }
    }
    return out;
}

AudioRecordingSession RecordingIndexCodec::decodeRecord(std::string_view bytes) {
    return json::decode<AudioRecordingSession>(json::parse(bytes));
}

std::string RecordingIndexCodec::encodeRecord(const AudioRecordingSession& record) {
    return json::dump(json::encode(record));
}

std::vector<std::string_view> RecordingIndexCodec::indexParts(const std::vector<RecordPiece>& pieces) {
    std::vector<std::string_view> parts;
    parts.reserve(pieces.size() * 2 + 1);
    parts.emplace_back("[");
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) parts.emplace_back(",");
        parts.push_back(pieces[i].bytes);
    }
    parts.emplace_back("]");
    return parts;
}

} // namespace nembit
