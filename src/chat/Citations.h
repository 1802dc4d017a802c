#pragma once

#include "base/Uuid.h"
#include "outputs/StyledText.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nembit {

// The citations an answer makes of a recording and a moment ("[R3 @ 12:04]"):
// found, checked against the recordings the AI was shown, drawn as links
// where they hold and counted where they do not. Pure functions; any thread.
struct Citations {
    // One recording an answer may cite.
    struct Source {
        Uuid id;
        // "R" and its 1-based place in the material.
        std::string handle;
        double duration = 0;
        // The recording has timed transcript units, so a moment in it can be cited.
        bool hasCitableMoments = false;
        friend bool operator==(const Source&, const Source&) = default;
    };

    // A citation that holds.
    struct Resolved {
        // The exact text in the answer, brackets included.
        std::string token;
        Uuid recordingId;
        // Whole seconds, 0 <= time <= the recording's duration.
        double time = 0;
        friend bool operator==(const Resolved&, const Resolved&) = default;
    };

    // Why a citation could not be checked.
    enum class Refusal { unknownHandle, outsideRecording, noCitableMoments, unreadableTime };

    struct Refused {
        std::string token;
        Refusal reason = Refusal::unknownHandle;
        friend bool operator==(const Refused&, const Refused&) = default;
    };

    // The outcome for one answer, each list in the order of the answer.
    struct Reading {
        std::vector<Resolved> resolved;
        std::vector<Refused> refused;
        static const Reading& empty();
        friend bool operator==(const Reading&, const Reading&) = default;
    };

    // Every citation of `answer`, checked against `sources` (later sources win
    // a shared handle; with exactly one source a token without a handle means it).
    static Reading resolve(std::string_view answer, const std::vector<Source>& sources);

    // "3 citations, 1 could not be checked (points past the end of its
    // recording)."; nothing when there are no citations at all.
    static std::optional<std::string> uncheckedNote(const std::vector<Resolved>& resolved,
                                                    const std::vector<Refused>& refused);

    // The answer as inline Markdown with no link of its own left: only the
    // resolved citations of `reading` link (when `linked`), each to its moment.
    static StyledText displayText(std::string_view answer, const Reading& reading, bool linked);
    // A question as the chats show it: inline Markdown in which only web
    // addresses and recording links link, a bare web address links to itself,
    // and every link is underlined as an answer's is.
    static StyledText questionText(std::string_view question);
    // "http://" or "https://", in any case, then a host.
    static bool isWebAddress(std::string_view url);

    // "nembit://recording/<ID>?t=<whole seconds>"; nothing for a time that is
    // not a finite number.
    static std::optional<std::string> recordingLink(const Uuid& recordingId, double seconds);
    // The recording and seconds of a recording link; nothing for any other link.
    static std::optional<std::pair<Uuid, double>> parseRecordingLink(std::string_view url);

    // "12:04" -> 724, "1:02:03" -> 3723, "-0:05" -> -5; nothing when unreadable.
    static std::optional<double> parseTime(std::string_view text);
    // 5 -> "0:05", 724.9 -> "12:04", 3723 -> "1:02:03". A time that is not a
    // finite number, or too large for whole seconds, is written "0:00".
    static std::string formatTime(double seconds);
    // 0 -> "R1".
    static std::string handle(int index);

    static std::string_view explanation(Refusal reason);
    static std::string_view rawValue(Refusal reason);
    static std::optional<Refusal> refusalFromRawValue(std::string_view raw);
};

} // namespace nembit
