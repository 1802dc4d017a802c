#pragma once

#include <memory>
#include <string>

namespace nembit {
class PulseConnection;
}

namespace nembit::test {

// Plays a steady tone into a sink of the test's sound server, as a program
// of its own (its own connection, named `applicationName`), until destroyed.
class TonePlayer {
public:
    TonePlayer(const std::string& sinkName, double frequency, const std::string& applicationName = "Nembit test tone",
               double sampleRate = 48000, int channels = 2);
    // Marks instead of a steady tone: a burst of `burstSeconds` at the start
    // of every `periodSeconds`, silence between, timed by the frames played.
    struct Marks {
        double periodSeconds = 0;
        double burstSeconds = 0;
    };
    TonePlayer(const std::string& sinkName, double frequency, double sampleRate, Marks marks);
    ~TonePlayer();
    TonePlayer(const TonePlayer&) = delete;
    TonePlayer& operator=(const TonePlayer&) = delete;

private:
    TonePlayer(const std::string& sinkName, double frequency, const std::string& applicationName, double sampleRate,
               int channels, Marks marks);
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A failure message when the test's sound server is not reachable, else empty.
std::string soundServerProblem();

// How many recording streams this test program holds on the sound server,
// read until it is `expected` (the server takes a moment to let one go) or a
// few seconds have passed.
int recordingStreamsOfThisProgram(int expected);

} // namespace nembit::test
