#pragma once

// The one-hour recordings that the audio benches time against their floors,
// made once per run in the run's work folder.

#include "BenchFolder.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace nembit::bench {

// `path`, written by ffmpeg with `arguments` before it.
inline void makeWithFfmpeg(const std::filesystem::path& path, const std::string& arguments) {
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments + " '" + path.string() + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("ffmpeg could not make " + path.string());
}

// One hour of 44.1 kHz stereo AAC at 96 kbit/s: a tone under pink noise.
inline const std::filesystem::path& hourLongM4a() {
    static const std::filesystem::path file = [] {
        const std::filesystem::path path = workFolder() / "Hour long meeting.m4a";
        makeWithFfmpeg(path, "-f lavfi -i 'sine=frequency=440:sample_rate=44100:duration=3600' -f lavfi -i "
                             "'anoisesrc=color=pink:amplitude=0.05:sample_rate=44100:duration=3600' "
                             "-filter_complex amix=inputs=2 -ac 2 -c:a aac -aac_coder fast -b:a 96k");
        return path;
    }();
    return file;
}

// One hour as the Pocket card records it: 16 kHz mono MPEG-2 Layer III at
// 32 kbit/s, no tags, pink noise.
inline const std::filesystem::path& hourOfCardAudio() {
    static const std::filesystem::path file = [] {
        const std::filesystem::path path = workFolder() / "card-hour.mp3";
        makeWithFfmpeg(path, "-f lavfi -i 'anoisesrc=color=pink:amplitude=0.05:sample_rate=16000:duration=3600' "
                             "-ar 16000 -ac 1 -c:a libmp3lame -b:a 32k -f mp3 -id3v2_version 0 -write_xing 0");
        return path;
    }();
    return file;
}

} // namespace nembit::bench
