#pragma once

#include "library/AudioRecordingSession.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nembit {

class IndexFileMapping;

// The encoded bytes of one record, shared with the buffer they came from, so a
// save can write a record that did not change without encoding it again.
struct RecordPiece {
    // A stretch of `bytes` written with other text in its place: a record
    // that changed in one short value is written without a copy of the rest.
    struct Replacement {
        std::size_t at = 0;
        std::size_t length = 0;
        std::string text;
    };

    std::shared_ptr<const std::string> owner;
    std::string_view bytes;
    std::shared_ptr<const Replacement> replacement;

    bool empty() const { return bytes.empty(); }
    // How many bytes it writes.
    std::size_t size() const;
    // What it writes, as one text.
    std::string text() const;
    static RecordPiece owning(std::string encoded);
};

// The records of an index file and, parallel to them, their bytes as read
// (an empty piece where a record must be encoded again before it is written,
// for example because the file held a key the record does not keep).
struct DecodedIndex {
    std::vector<AudioRecordingSession> records;
    std::vector<RecordPiece> pieces;
};

// One record's object text inside an index, and whether it held white space
// outside its texts (so its bytes are not what the encoder writes).
struct RecordSlice {
    std::string_view bytes;
    bool spaced = false;
    // Where the record's own arrays and objects begin and end, from the start of `bytes`.
    std::vector<std::pair<std::size_t, std::size_t>> containers;
};

// A text as a record's JSON writes it: the inside of its string, escapes as
// written (empty when it has none).
struct WrittenText {
    std::string_view inside;
    // Whether it holds escapes, when RecordingIndexCodec::stringText() gives the text.
    bool escaped = false;
    // The mapped file `inside` lies in, when it lies in one: held, the file stays mapped, and the text is
    // read from the file rather than through the mapping.
    std::shared_ptr<const IndexFileMapping> file;
};

// The library index's JSON: one array of recording records, compact, dates as
// seconds since 2001-01-01 UTC.
class RecordingIndexCodec {
public:
    // Which of a record's fields a decode fills: all of them, or only what the
    // library's list shows (the detail fields are left empty).
    enum class Fields { all, list };

    // The whole file, or nothing when it does not exist; throws nembit::Error
    // when it exists but cannot be read.
    static std::shared_ptr<const std::string> readFile(const std::filesystem::path& file);

    // Decodes the whole array; throws json::DecodeError naming the element and
    // key when the data is not an array of valid records.
    static DecodedIndex decodeIndex(std::shared_ptr<const std::string> bytes);

    // The records of a damaged index, read one by one up to the damage and
    // past it: each damaged stretch gives one nothing in its place (a record
    // that does not decode, or text cut short). Nothing at all when the data
    // does not start as a JSON array.
    static std::optional<std::vector<std::optional<AudioRecordingSession>>> decodeEachRecord(std::string_view bytes);

    // One record from its JSON object text; throws json::DecodeError.
    static AudioRecordingSession decodeRecord(std::string_view bytes);

    // Where each record of an index lies, without decoding any; throws
    // json::DecodeError when the data is not an array of objects.
    static std::vector<RecordSlice> sliceIndex(std::string_view bytes);
    // One record from `slice`, of whose buffer `room` bytes from its start may
    // be read; `canonical` turns false when the bytes are valid but not what
    // the encoder writes. Throws json::DecodeError.
    static AudioRecordingSession decodeSlice(std::string_view slice, std::size_t room, Fields fields, bool& canonical);
    // decodeSlice() with `Fields::list`, parsing only what the list needs:
    // the detail fields' arrays and objects are left out unread.
    static AudioRecordingSession decodeListFields(const RecordSlice& slice, std::size_t room, bool& canonical);
    // The fields the list does without: timed words, speaker turns, the
    // transcript and the original transcript.
    static bool isDetailField(std::string_view key);
    // The record's transcript as `slice` writes it, found without decoding the
    // record; nothing when that can't be told so (spaced text).
    static std::optional<WrittenText> transcriptAsWritten(const RecordSlice& slice);
    // The text of the inside of a JSON string as written; throws json::DecodeError.
    static std::string stringText(std::string_view inside);
    // Moves (or copies) the detail fields of `from` into `into` where `into` has none.
    static void fillDetails(AudioRecordingSession&& from, AudioRecordingSession& into);
    static void fillDetails(const AudioRecordingSession& from, AudioRecordingSession& into);

    // One record as compact JSON; throws json::EncodeError naming the key.
    static std::string encodeRecord(const AudioRecordingSession& record);

    // The index file's bytes from the records' pieces: "[" piece "," piece ... "]".
    static std::vector<std::string_view> indexParts(const std::vector<RecordPiece>& pieces);

    // `piece`, which holds a record as the encoder writes it, with the
    // record's audio file written as `file`; the rest of its bytes are shared,
    // not copied. Nothing when the bytes hold no audio file where the encoder
    // puts it, or `file` cannot be written.
    static std::optional<RecordPiece> withAudioFile(const RecordPiece& piece, const std::filesystem::path& file);
};

} // namespace nembit
