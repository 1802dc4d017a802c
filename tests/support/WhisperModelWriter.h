#pragma once

#include "platform/speech/whisper/GgmlModelFile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace nembit::test {

// A small whisper model with seeded random weights, written in the ggml layout the hub serves.
struct TinyWhisperSpec {
    int state = 32;
    int heads = 2;
    int audioLayers = 1;
    int textLayers = 1;
    int mels = 80;
    int textCtx = 32;
    int vocab = 51864;
    GgmlType matrices = GgmlType::F16; // the type of every 2-D weight but the positional embeddings
    unsigned seed = 7;
    std::string leaveOut; // a tensor not to write
};

struct TinyWhisperFile {
    std::string bytes;
    size_t hparamsAt = 4;
    size_t filtersAt = 0;
    size_t vocabularyAt = 0;
    size_t tensorsAt = 0;
};

TinyWhisperFile tinyWhisperModel(const TinyWhisperSpec& spec);
// Random weights a few layers deep, with the real context: a long recording keeps it busy for a while.
std::string busyWhisperModel();
// One row of values in a stored type (quantized types: a whole number of 32-value blocks).
std::string encodeRow(GgmlType type, const std::vector<float>& values);

} // namespace nembit::test
