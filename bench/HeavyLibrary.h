/*
 * Turns a seed into the same recordings on each run, encodes them to an index, and puts that index
 * into a temporary folder for a benchmark to open. One random generator runs through the
 * recordings in turn, so each draw depends on all the draws before it. library() keeps what it
 * makes for the life of the process and writes only the index; a caller that needs the audio on
 * disk calls writeAudioFiles() with the same count and folder.
 */
#pragma once

// The library of a heavy user, generated once per size for the library benches:
// each recording a 45-minute meeting with about 6,000 timed words, 60 speaker
// turns, a summary and to-dos (about 0.7 MB of JSON).

#include "base/AppPaths.h"
#include "base/AtomicFile.h"
#include "library/RecordingIndexCodec.h"
#include "library/RecordingStore.h"

#include <stdlib.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace nembit::bench {

namespace fs = std::filesystem;

// The feed bench types "budget" and looks for it in the transcripts, and it counts on no word here
// holding a "j". Changing the number of words also changes every transcript, since each draw is
// taken modulo the array's size.
inline constexpr const char* kWords[] = {"we",      "should",   "ship",    "the",      "release",  "before",  "friday",
                                  "budget",  "customer", "roadmap", "question", "design",   "review",  "agree",
                                  "numbers", "quarter",  "team",    "follow",   "up",       "meeting", "priority",
                                  "launch",  "feedback", "server",  "timeline", "contract", "hiring",  "metrics"};

inline Uuid seededUuid(std::mt19937_64& random) {
    std::array<std::uint8_t, 16> bytes{};
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    // The top four bits become 4, the UUID version for random ids: 0xAB turns into 0x4B.
    bytes[6] = (bytes[6] & 0x0F) | 0x40;
    // The top two bits become 10, the standard variant: 0xFF turns into 0xBF.
    bytes[8] = (bytes[8] & 0x3F) | 0x80;
    return Uuid(bytes);
}

// Adding, dropping or moving a draw from `random` in here changes the values that follow, in this
// recording and the later ones.
inline AudioRecordingSession heavyRecording(std::mt19937_64& random, const fs::path& recordings, int index) {
    AudioRecordingSession r;
    r.id = seededUuid(random);
    r.title = "Weekly planning " + std::to_string(index);
    // One day apart, so a higher index is newer: of 1,000 recordings, number 999 comes first in a
    // newest-first list.
    r.createdAt = Date{780000000.0 + index * 86400.0 + 0.123};
    r.duration = 2700.5;
    r.sourceDeviceName = "Built-in Microphone and microphone";
    // writeAudioFiles() builds this name by the same formula; the two must change together.
    r.localAudioURL = recordings / ("Nembit_Live_" + std::to_string(1765000000 + index) + ".wav");
    r.fileSizeBytes = 86400044;
    r.category = "Meeting";
    r.calendarEventTitle = "Weekly planning";
    r.calendarAttendees = std::vector<std::string>{"Ana Lopez", "Bo Diaz", "Chen Wu"};
    const int wordCount = 6000;
    std::vector<WordTimestamp> words;
    words.reserve(wordCount);
    std::string transcript;
    double t = 0.2;
    for (int w = 0; w < wordCount; ++w) {
        const char* word = kWords[random() % std::size(kWords)];
        // 0.2 to 0.499 s a word. With the 0.05 s gap a word takes about 0.4 s, so 6,000 of them
        // end near 2,400 s, inside the duration above.
        const double length = 0.2 + static_cast<double>(random() % 300) / 1000.0;
        words.push_back({word, t, t + length, static_cast<float>(random() % 1000) / 1000.0f});
        if (!transcript.empty()) transcript += ' ';
        transcript += word;
        t += length + 0.05;
    }
    std::vector<SpeakerSegment> segments;
    // 60 turns of 100 words use up wordCount exactly: the last turn, s = 59, reads words 5900 to
    // 5999. More turns or fewer words would read past the end.
    const int segmentCount = 60;
    for (int s = 0; s < segmentCount; ++s) {
        std::string text;
        for (int w = s * 100; w < (s + 1) * 100; ++w) {
            if (!text.empty()) text += ' ';
            text += words[w].word;
        }
        segments.push_back(SpeakerSegment::make(seededUuid(random), "Speaker " + std::to_string(s % 3 + 1),
                                                std::nullopt, words[s * 100].start, words[s * 100 + 99].end,
                                                std::move(text), std::nullopt, std::nullopt, Date{780000000.5}));
    }
    r.transcriptText = std::move(transcript);
    // Moved only now, because the turns above read their text and times from `words`.
    r.wordTimestamps = std::move(words);
    r.speakerSegments = std::move(segments);
    r.summary = std::string(1200, 'x');
    r.keyDecisions = std::vector<std::string>{"Ship on Friday", "Hire two engineers", "Move the review"};
    r.keyPoints = std::vector<std::string>{"Budget is on track", "Customers asked for exports"};
    std::vector<ActionItem> items;
    for (int a = 0; a < 8; ++a)
        items.push_back({seededUuid(random), "Follow up on item " + std::to_string(a), std::string("Bo Diaz"),
                         std::string("Friday"), a % 2 == 0, Date{780000001.25}, std::nullopt, std::nullopt});
    r.actionItems = std::move(items);
    // A braced list is evaluated left to right, so the two ids take their draws in a fixed order.
    r.templateSections = std::vector<TemplateSection>{
        {seededUuid(random), "Decisions", {"Ship on Friday", "Hire two engineers"}},
        {seededUuid(random), "Next steps", {"Send the notes", "Book the review"}}};
    std::vector<float> waveform;
    for (int b = 0; b < 36; ++b) waveform.push_back(0.12f + static_cast<float>(random() % 880) / 1000.0f);
    r.waveformSamples = std::move(waveform);
    return r;
}

// The index of `count` heavy recordings whose audio lies in `recordings`;
// the same records for the same count, each given to `edit` first when there is one.
inline std::string heavyIndex(int count, const fs::path& recordings,
                              const std::function<void(AudioRecordingSession&, int index)>& edit = {}) {
    // The count is part of the seed, so a small library is not the beginning of a larger one.
    std::mt19937_64 random(42 + static_cast<unsigned>(count));
    std::vector<RecordPiece> pieces;
    for (int i = 0; i < count; ++i) {
        AudioRecordingSession record = heavyRecording(random, recordings, i);
        // Runs after the recording's draws are done and gets no generator, so an edit leaves the
        // other recordings as they were.
        if (edit) edit(record, i);
        pieces.push_back(RecordPiece::owning(RecordingIndexCodec::encodeRecord(record)));
    }
    std::string bytes;
    for (const auto part : RecordingIndexCodec::indexParts(pieces)) bytes += part;
    return bytes;
}

// A tenth of a second of silence in each recording's audio file, under the
// name heavyRecording() gives it, in `recordings`.
inline void writeAudioFiles(int count, const fs::path& recordings) {
    // 1,600 samples of 2 bytes: 3,200 bytes of sound.
    constexpr std::uint32_t kRate = 16000, kDataBytes = kRate / 10 * 2;
    std::string wav = "RIFF";
    const auto put = [&wav](std::uint32_t value, int bytes) {
        // Lowest byte first, as WAV wants it: 16000 is 0x3E80 and goes out as 80 3E 00 00.
        for (int b = 0; b < bytes; ++b) wav += static_cast<char>(value >> (8 * b) & 0xFF);
    };
    // The RIFF size leaves out its own first 8 bytes: 36 of the 44 header bytes plus the sound,
    // 3,236 here.
    put(36 + kDataBytes, 4);
    wav += "WAVEfmt ";
    // A 16-byte format block: PCM, one channel, the rate, bytes per second, bytes per sample
    // frame, bits per sample.
    put(16, 4);
    put(1, 2);
    put(1, 2);
    put(kRate, 4);
    put(kRate * 2, 4);
    put(2, 2);
    put(16, 2);
    wav += "data";
    put(kDataBytes, 4);
    wav.append(kDataBytes, '\0');
    fs::create_directories(recordings);
    for (int i = 0; i < count; ++i) {
        std::ofstream out(recordings / ("Nembit_Live_" + std::to_string(1765000000 + i) + ".wav"), std::ios::binary);
        out << wav;
    }
}

// A generated library on disk, made once per size.
struct Library {
    fs::path root;
    std::int64_t fileSize = 0;
    std::string bytes;

    // The object owns its folder, so a copy would delete it while the other still uses it. The
    // error code keeps a failed removal from throwing out of the destructor.
    ~Library() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    AppPaths paths() const { return AppPaths::underRoot(root); }
    fs::path indexFile() const { return paths().documents() / RecordingStore::kIndexFileName; }
};

// A new private folder in the temporary folder, for a library of its own.
inline fs::path temporaryRoot() {
    // mkdtemp() writes the chosen name over the six X's, so it needs a writable string, and that
    // string is then the result.
    std::string tmpl = (fs::temp_directory_path() / "nembit-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    return tmpl;
}

// The reference stays valid until the process ends, when the static map is destroyed and the
// folders go with it. Nothing locks the map.
inline Library& library(int count) {
    static std::map<int, std::unique_ptr<Library>> made;
    auto& slot = made[count];
    if (slot) return *slot;
    slot = std::make_unique<Library>();
    // Set before the index is made, since paths() derives the recordings folder from it.
    slot->root = temporaryRoot();
    std::string bytes = heavyIndex(count, slot->paths().recordings());
    writeFileAtomically(slot->indexFile(), bytes);
    slot->fileSize = static_cast<std::int64_t>(bytes.size());
    slot->bytes = std::move(bytes);
    return *slot;
}

// Finds a line such as "VmRSS:   12345 kB" and gives 12345: strtol() skips the blanks and stops
// before the unit. The colon in the prefix keeps a field from matching a longer name. Gives 0 when
// the field or the file isn't there.
inline long statusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    return 0;
}

} // namespace nembit::bench
