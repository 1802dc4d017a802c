/*
 * Turns the counts of a queue progress snapshot into short English status lines. Each function
 * builds its text from its arguments alone and holds no state. Both progress lines gather whole
 * sentences in a list, in the order they are to be read, and join them with spaces. An empty
 * optional means there is nothing to show, so a caller never receives an empty string.
 */
#include "transcription/TranscriptionQueueWording.h"

#include "app/PlatformWording.h"
#include "transcription/TranscriptionQueue.h"

#include <algorithm>
#include <vector>

namespace nembit::TranscriptionQueueWording {

namespace {

std::string recordings(long long n) { return n == 1 ? "1 recording" : std::to_string(n) + " recordings"; }

// The space goes in front of each sentence but the first, so the line has none at either end.
std::string joined(const std::vector<std::string>& sentences) {
    std::string out;
    for (const auto& s : sentences) out += (out.empty() ? "" : " ") + s;
    return out;
}

} // namespace

std::string settingHelp() {
    return "How many recordings from the Pocket card are worked on at once. This " +
           std::string(PlatformWording::deviceName) +
           " transcribes one at a time, and the next one starts while the notes for the last are written. Anything "
           "not done when nembit quits waits, with its audio, until you open it again.";
}

std::optional<std::string> summary(const TranscriptionQueueProgress& p) {
    std::vector<std::string> sentences;
    if (p.transcribing >= 1) sentences.push_back("Transcribing " + recordings(p.transcribing) + ".");
    if (p.writing > 0) sentences.push_back("Writing the notes for " + recordings(p.writing) + ".");
    // With work under way, waiting recordings are counted as "more": one transcribing and four
    // waiting give "Transcribing 1 recording. 4 more waiting to be transcribed." With none under
    // way they get a line of their own, the only one that mentions held.
    if (p.waiting > 0) {
        if (sentences.empty()) {
            std::string line = recordings(p.waiting) + " waiting to be transcribed.";
            if (p.held) line += " They start when the Pocket card has finished copying.";
            return line;
        }
        sentences.push_back(std::to_string(p.waiting) + " more waiting to be transcribed.");
    }
    if (sentences.empty()) return std::nullopt;
    return joined(sentences);
}

std::optional<std::string> transferLine(long long copied, const TranscriptionQueueProgress& p) {
    const long long active = p.transcribing + p.writing;
    if ((p.waiting == 0 && active == 0) || p.total < 1) return std::nullopt;
    std::vector<std::string> sentences;
    if (copied >= 1) sentences.push_back("Copied " + recordings(copied) + ".");
    // Work in flight counts as reached: done 3, one transcribing and one writing out of 10 give 5.
    // The cap keeps the text from reading "6 of 5".
    const long long position = std::min<long long>(active + p.done, p.total);
    if (p.transcribing >= 1)
        sentences.push_back("Transcribing " + std::to_string(position) + " of " + std::to_string(p.total) + ".");
    else if (p.writing < 1)
        sentences.push_back(std::to_string(p.waiting) + " waiting to be transcribed.");
    else
        sentences.push_back("Writing the notes for " + std::to_string(position) + " of " + std::to_string(p.total) +
                            ".");
    return joined(sentences);
}

std::optional<std::string> givenUp(long long count) {
    if (count < 1) return std::nullopt;
    return recordings(count) + (count == 1 ? " was" : " were") + " not transcribed after 3 tries. Open " +
           (count == 1 ? "it" : "each one") + " and choose Transcribe and summarise.";
}

} // namespace nembit::TranscriptionQueueWording
