#pragma once

#include "base/Date.h"
#include "pocket/link/PocketFile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nembit {

// The state of the card's own Wi-Fi access point.
enum class PocketWiFiStatus { off = 0, clientJoined = 1, waitingForClient = 2, comingUp = 3 };
std::optional<PocketWiFiStatus> pocketWiFiStatusFromRaw(std::int64_t raw);

// The kind of recording the card is making; the raw texts are our own labels.
enum class PocketRecordingMode { conversation, call };
std::string_view rawValue(PocketRecordingMode mode);
std::optional<PocketRecordingMode> pocketRecordingModeFromRaw(std::string_view raw);

// The card's text protocol: commands written as "APP&..." lines, replies read
// from "MCU&..." lines. Pure functions only.
namespace PocketProtocol {

struct Command {
    enum class Kind {
        sessionKey, list, download, timeSync, deleteFile, battery, firmware, listDirectories, wifiOn,
        wifiCredentials, wifiStatus, wifiTransfer, wifiClose, unbind, reset, bleReset, space, startRecording,
        stopRecording
    };
    Kind kind = Kind::battery;
    std::string first;  // the key, or the folder (`date`)
    std::string second; // the file name (`timestamp`)
    Date moment{};      // timeSync only

    static Command plain(Kind kind) { return Command{kind, {}, {}, {}}; }
    static Command sessionKey(std::string key) { return Command{Kind::sessionKey, std::move(key), {}, {}}; }
    static Command list(std::string date) { return Command{Kind::list, std::move(date), {}, {}}; }
    static Command download(std::string date, std::string timestamp) {
        return Command{Kind::download, std::move(date), std::move(timestamp), {}};
    }
    static Command deleteFile(std::string date, std::string timestamp) {
        return Command{Kind::deleteFile, std::move(date), std::move(timestamp), {}};
    }
    static Command timeSync(Date moment) { return Command{Kind::timeSync, {}, {}, moment}; }

    // The line on the wire; the bytes written are exactly its UTF-8.
    std::string text() const;
    // Payloads go out unescaped, so one holding "&", a line break or another
    // control character would change what the card reads: such a command is
    // never sent.
    bool hasSafePayload() const;

    friend bool operator==(const Command&, const Command&) = default;
};

struct Reply {
    enum class Kind {
        battery, firmware, directory, directoryCount, file, listCount, downloadSize, wifiCredentials, wifiStatus,
        recordingStarted, recordingMode, storageSpace, unrecognised, sessionAccepted, sessionRefused,
        transferFinished, wifiRaised, wifiTransferring, wifiClosed, recordingStopped, timeSynced, fileDeleted
    };
    Kind kind = Kind::unrecognised;
    std::int64_t number = 0;                // percent, counts, sizes, freeMB
    std::optional<std::int64_t> totalMB;    // storageSpace
    std::string text;                       // firmware, directory, ssid
    std::string secret;                     // wifiCredentials passphrase
    std::optional<std::string> name;        // recordingStarted
    PocketFile file;                        // file
    PocketWiFiStatus wifi = PocketWiFiStatus::off;
    PocketRecordingMode mode = PocketRecordingMode::conversation;
    std::vector<std::string> tokens;        // unrecognised

    // One reply line; none when it is no reply or one of the malformed forms.
    static std::optional<Reply> parse(std::string_view line);
    // An "unrecognised" reply whose head is `head`.
    bool isUnrecognisedWithHead(std::string_view head) const;

    friend bool operator==(const Reply&, const Reply&) = default;
};

// The tokens after "MCU&" of a trimmed line; none when the line is no reply.
std::optional<std::vector<std::string_view>> tokenize(std::string_view line);

// A whole number as the card writes it: optional sign, digits, within 64 bits.
std::optional<std::int64_t> wholeNumber(std::string_view field);
// A decimal read in the C locale ("inf" and "nan" included).
std::optional<double> decimal(std::string_view field);

enum class Handshake { accepted, refused, unanswered, undecided };
Handshake handshakeVerdict(const std::vector<std::string>& lines, bool stillConnected);

// Whether a reply line ends the wait of a command.
bool completes(const Command& command, const Reply& reply);

// A notification's text cut into reply lines at every kind of line break,
// empty pieces dropped; none when the bytes are not UTF-8.
std::optional<std::vector<std::string>> replyLines(std::string_view bytes);

// A battery reading the link can use: 0-100; anything else counts as unknown.
std::optional<int> usableBatteryPercent(std::int64_t percent);

} // namespace PocketProtocol

} // namespace nembit
