#pragma once

#include <string>

namespace nembit::test {

// Card audio as the card sends it: flite speech, then `silentSeconds` of
// silence, encoded by ffmpeg to raw MPEG-2 Layer III frames (16 kHz, 32 kbit/s,
// mono). Empty when flite or ffmpeg is missing.
std::string cardAudioFixture(const std::string& words, double silentSeconds = 0);

} // namespace nembit::test
