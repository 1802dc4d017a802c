/*
 * Makes MP3 bytes of spoken words by running flite and ffmpeg through the shell in a temporary
 * directory, appends encoded silence on request, and caches the result by words and silence length
 * for the rest of the process.
 */
#include "support/CardAudioFixture.h"

#include "support/TempDir.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

namespace nembit::test {

namespace {

// Formats without trailing zeros: 2.0 gives "2" and 1.5 gives "1.5".
std::string seconds(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", s);
    return buf;
}

} // namespace

std::string cardAudioFixture(const std::string& words, double silentSeconds) {
    static std::mutex mutex;
    static std::map<std::pair<std::string, double>, std::string> cache;
    // Held through the encoding too, so two threads asking for the same fixture do not both build
    // it.
    std::lock_guard lock(mutex);
    if (auto it = cache.find({words, silentSeconds}); it != cache.end()) return it->second;
    TempDir dir;
    const auto wav = (dir / "speech.wav").string();
    const auto mp3 = (dir / "speech.mp3").string();
    const auto quiet = (dir / "quiet.mp3").string();
    // Without an ID3 tag or Xing header the output is frames alone, which lets the silence be
    // joined to the speech by appending bytes.
    const std::string encode = " -ar 16000 -ac 1 -c:a libmp3lame -b:a 32k -f mp3 -id3v2_version 0 -write_xing 0 ";
    std::string cmd = "flite -voice slt -t '" + words + "' -o '" + wav + "' >/dev/null 2>&1 && ffmpeg -loglevel error -y -i '" +
                      wav + "'" + encode + "'" + mp3 + "' >/dev/null 2>&1";
    // A failure is not cached, so the next call tries the tools again.
    if (std::system(cmd.c_str()) != 0) return {};
    std::string bytes = readFile(mp3);
    if (silentSeconds > 0) {
        cmd = "ffmpeg -loglevel error -y -f lavfi -i anullsrc=r=16000:cl=mono -t " + seconds(silentSeconds) + encode +
              "'" + quiet + "' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) return {};
        bytes += readFile(quiet);
    }
    cache[{words, silentSeconds}] = bytes;
    return bytes;
}

} // namespace nembit::test
