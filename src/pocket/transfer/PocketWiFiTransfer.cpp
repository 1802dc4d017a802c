/*
 * Runs one Wi-Fi copy as a dialogue over two channels: commands go through the card's link, the
 * recording's bytes come through a socket. The first stage turns the card's Wi-Fi on and settles a
 * network name and password, and gives up if there is no password. The second connects the socket,
 * asks for the recording, orders it onto Wi-Fi, streams it into the file and judges the byte count
 * against the size the card stated. Steps are logged under the file's id.
 */
#include "pocket/transfer/PocketWiFiTransfer.h"

#include "base/Executor.h"
#include "base/QuitStop.h"
#include "pocket/link/PocketDiscoveryReport.h"
#include "pocket/link/PocketLink.h"
#include "pocket/link/PocketProtocol.h"
#include "pocket/transfer/PocketWiFiSocket.h"
#include "pocket/transfer/WiFiTransferError.h"

namespace nembit {

namespace {

using Command = PocketProtocol::Command;
using Reply = PocketProtocol::Reply;
using Verdict = PocketDownload::Verdict;

// Reply lines as they may be logged: a passphrase the card sends along never reaches the file.
std::string joinedForLog(const std::vector<std::string>& lines) {
    // Keeps the log sentence whole when the card sent no line: "WIFIO answered nothing".
    if (lines.empty()) return "nothing";
    std::string text;
    for (const auto& line : lines) {
        if (!text.empty()) text += " ";
        text += maskedForLog(line);
    }
    return text;
}

struct ReportNames {
    std::optional<std::string> connectedName;
    std::optional<std::string> sessionKey;
};

// Reads both values in one task on the main queue, so they belong to the same moment. The
// context's stop is passed along for the wait.
ReportNames readReport(const PocketWiFiTransferContext& context) {
    PocketLink* link = &context.link;
    return answerFromMain<ReportNames>(
        context.main, [link] { return ReportNames{link->report().connectedName, link->report().sessionKey}; },
        context.stop);
}

} // namespace

// For an estimate of 1000000 bytes this gives 2000000 + 1048576 = 3048576.
std::int64_t PocketWiFiTransfer::unstatedLimit(const PocketFile& file) {
    return 2 * file.estimatedBytes() + unstatedSlack;
}

Verdict PocketWiFiTransfer::copy(const PocketFile& file, const std::filesystem::path& destination,
                                 const PocketWiFiTransferContext& context, const Progress& progress) {
    const std::string prefix = "wifi " + file.id() + ": ";
    auto log = [&](const std::string& text) {
        if (context.log) context.log(prefix + text);
    };
    const auto raised = context.link.send(Command::plain(Command::Kind::wifiOn));
    log("WIFIO answered " + joinedForLog(raised.received));
    const auto details = context.link.send(Command::plain(Command::Kind::wifiCredentials));
    // Replies may hold other lines too; the first one that parses as credentials wins.
    std::optional<Reply> credentials;
    for (const auto& line : details.received) {
        if (auto reply = Reply::parse(line); reply && reply->kind == Reply::Kind::wifiCredentials) {
            credentials = std::move(reply);
            break;
        }
    }
    const auto report = readReport(context);
    std::string name, nameLabel, password, passwordLabel;
    if (credentials) {
        name = credentials->text;
        nameLabel = "named by the card";
        password = credentials->secret;
        passwordLabel = "given by the card";
    } else {
        // Without a credentials reply the link's report fills in: its connected name or else
        // "PKT01", and a passphrase derived from the session key. With no session key the password
        // stays empty and the copy ends below.
        name = report.connectedName.value_or("PKT01");
        nameLabel = "name guessed";
        password = report.sessionKey ? PocketProtocol::derivedWiFiPassphrase(*report.sessionKey) : std::string();
        passwordLabel = "derived from the session key";
    }
    // Only the password's origin and length are logged, never its text.
    log("network " + name + " (" + nameLabel + "), password " + passwordLabel + ", " +
        std::to_string(password.size()) + " characters");
    if (password.empty()) throw WiFiTransferError::credentialsUnavailable();
    return receiveOverSocket(file, destination, context, progress);
}

// Takes the copy from connecting to the verdict. The socket is connected before the download is
// requested, so a failed connection ends the copy before the card is asked to send.
Verdict PocketWiFiTransfer::receiveOverSocket(const PocketFile& file, const std::filesystem::path& destination,
                                              const PocketWiFiTransferContext& context, const Progress& progress) {
    const std::string prefix = "wifi " + file.id() + ": ";
    auto log = [&](const std::string& text) {
        if (context.log) context.log(prefix + text);
    };
    PocketWiFiSocket socket(context.endpoint, context.clock, context.stop);
    // The callback refers to the local prefix and the context; the socket is declared after them
    // and so is destroyed first.
    socket.trace = log;
    try {
        socket.connect(connectAttempts, connectTimeout);
    } catch (const std::exception& e) {
        log("socket never connected: " + wifiErrorLogText(e));
        throw;
    }
    const auto asked = context.link.send(Command::download(file.date, file.timestamp));
    std::optional<std::int64_t> stated;
    for (const auto& line : asked.received) {
        if (auto reply = Reply::parse(line); reply && reply->kind == Reply::Kind::downloadSize) {
            stated = reply->number;
            break;
        }
    }
    log("size " + (stated ? std::to_string(*stated) : std::string("not stated")) + "; asked to send over Wi-Fi");
    const auto streaming = context.link.send(Command::plain(Command::Kind::wifiTransfer));
    log("U&WIFI answered " + joinedForLog(streaming.received));

    // Without a stated size the estimate only drives the progress: the card's
    // close ends the file, within a bound, so a longer recording is not cut.
    const std::int64_t estimate = file.estimatedBytes();
    const std::int64_t expected = stated ? *stated : estimate;
    // A negative stated size becomes a limit of 0, so no recording bytes are read.
    const std::int64_t limit = stated ? std::max<std::int64_t>(*stated, 0) : unstatedLimit(file);
    std::int64_t written = 0;
    try {
        written = socket.receiveFile(expected, limit, destination, progress, readTimeout, tailTimeout);
    } catch (const std::exception& e) {
        log("read failed: " + wifiErrorLogText(e));
        socket.cancel();
        throw;
    }
    log("read " + std::to_string(written) + " bytes");
    std::optional<WiFiTransferError> rejection;
    Verdict verdict{Verdict::Kind::complete, written, written};
    // The order of the cases matters: an empty file is rejected first, whether or not a size was
    // stated. Then a missing size gives endedWithoutSize, and only a known size can show a short
    // copy: 60000 of 100000 is rejected, while 100000 of 100000 keeps the initial complete.
    if (written < 1) {
        rejection = WiFiTransferError::transferIncomplete(0, expected);
    } else if (!stated || *stated < 1) {
        verdict = Verdict{Verdict::Kind::endedWithoutSize, written, 0};
    } else if (written < *stated) {
        rejection = WiFiTransferError::transferIncomplete(written, *stated);
    }
    // The rejection is held back until here, so the connection is closed whichever way the copy
    // ended.
    socket.cancel();
    if (rejection) {
        log("read failed: " + rejection->caseText());
        throw *rejection;
    }
    return verdict;
}

} // namespace nembit
