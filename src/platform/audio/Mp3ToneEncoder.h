#pragma once

#include <string>

namespace nembit {

// Raw MPEG Layer III frames of a tone that sounds in short bursts, as a card
// would hold a recording: 16 kHz mono at 32 kbit/s gives MPEG-2 frames. For
// the simulated card, which needs audio that decodes. Throws nembit::Error
// when FFmpeg has no MP3 encoder.
namespace Mp3ToneEncoder {

std::string encode(double seconds, int sampleRate = 16000, int bitRate = 32000);

} // namespace Mp3ToneEncoder

} // namespace nembit
