/*
 * Runs whole Wi-Fi copies from a simulated card, with the commands going over the simulated link
 * and the bytes over a real loopback socket. A table of cases sets how the port and the card
 * behave and what must come out: a verdict with its byte count, a Wi-Fi error or a plain
 * connection failure, along with the lines left in the sync log. The copy blocks, so it runs on a
 * thread of its own while the test thread drains the queues and moves fake time on. Smaller tests
 * cover derived passwords, denied network access, the socket, the simulated port and the size
 * limit.
 */
#include "pocket/PocketLinkRig.h"

#include "pocket/link/PocketSyncLog.h"
#include "pocket/transfer/PocketWiFiSocket.h"
#include "pocket/transfer/PocketWiFiTransfer.h"
#include "pocket/transfer/WiFiTransferError.h"
#include "pocket/sim/SimulatedWiFiPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>

namespace nembit::test {
namespace {

namespace fs = std::filesystem;
using Kind = PocketDownload::Verdict::Kind;
using WiFiCase = WiFiTransferError::Case;

bool contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

// Four fixed bytes, then a pattern that depends on the position: byte 4 is 4 * 31 % 251 = 124,
// byte 5 is 155. It repeats after 251 bytes, so a lost or shifted chunk shows when the copy is
// compared, unless the shift is a multiple of 251. A size below 4 still gives the four bytes.
std::string recording(std::size_t size) {
    std::string bytes("\xFF\xF3\x48\xC4", 4);
    for (std::size_t i = 4; i < size; ++i) bytes.push_back(static_cast<char>(i * 31 % 251));
    return bytes;
}

// A row sets one of verdict, error or connectionFailure. The test looks at them in that order, so
// a row with none of them fails unless connectionFailure is true.
struct WiFiCaseRow {
    const char* what = "";
    SimulatedWiFiPortOptions port{};
    std::function<void(SimulatedCardOptions&, SimulatedCard&)> card{};
    std::size_t size = 100000;
    double listedSeconds = 25; // the card's listed length
    // Either a verdict with the bytes written, or an error case.
    std::optional<Kind> verdict{};
    // Bytes expected in the target file, which may be fewer than the card's recording holds when
    // the port closes early.
    std::int64_t written = 0;
    std::optional<WiFiCase> error{};
    bool connectionFailure = false; // the connection's own failure, not a Wi-Fi case
    std::vector<std::string> logLines{};
    // Upper limit on the fake time the copy may take, from its start to its verdict or error.
    double maxFakeSeconds = 60;
};

class WiFiTransfers : public PocketLinkRig, public ::testing::WithParamInterface<WiFiCaseRow> {
protected:
    // Points the copy at the simulated port on the loopback interface and sends its log text to
    // the same report folder that log() reads. An empty allowed sets no local network check.
    PocketWiFiTransferContext context(std::uint16_t port, std::function<bool()> allowed = {}) {
        PocketWiFiEndpoint endpoint;
        endpoint.host = "127.0.0.1";
        endpoint.port = port;
        endpoint.localNetworkAllowed = std::move(allowed);
        return {*link, mainQueue, clock, endpoint,
                [this](const std::string& text) { appendPocketSyncLog(reports(), text, clock.now()); }, {}};
    }
};

TEST_P(WiFiTransfers, EndWithTheirVerdictOrError) {
    const auto& row = GetParam();
    auto port = std::make_shared<SimulatedWiFiPort>(row.port);
    SimulatedCardOptions options;
    auto card = pairedCard(options);
    card->wifiPort = port;
    // Runs once the card is paired but before the link connects, so the row's changes are in place
    // for the handshake and for the commands that follow. It gets the card's own options, not the
    // local copy.
    if (row.card) row.card(card->options, *card);
    card->files.push_back({"20250131", "PH250131093000", row.listedSeconds, recording(row.size)});
    // The file list is filled over the link, so cardFiles() has nothing to offer until this run
    // has ended.
    connectPaired();
    const PocketFile file = link->cardFiles().at(0);
    const auto target = dir.path() / "copy.mp3";
    std::vector<double> progress;
    // The progress callback may run on another thread than the test's. The checks further down
    // read the list without the lock, after the copy has returned.
    std::mutex progressMutex;
    const double before = clock.monotonicSeconds();
    std::optional<PocketDownload::Verdict> verdict;
    std::optional<WiFiTransferError> wifiError;
    std::string otherError;
    // The copy waits for answers that arrive through queues this thread drains, so calling it
    // directly here would wait forever. Errors are caught inside and kept, so that one set of
    // checks can handle every outcome.
    call([&] {
        try {
            verdict = PocketWiFiTransfer::copy(file, target, context(port->port()), [&](double f) {
                std::lock_guard lock(progressMutex);
                progress.push_back(f);
            });
        } catch (const WiFiTransferError& e) {
            wifiError = e;
        } catch (const std::exception& e) {
            otherError = e.what();
        }
        return 0;
    });
    // Measured on the fake clock, so a slow machine does not lengthen it by itself.
    EXPECT_LE(clock.monotonicSeconds() - before, row.maxFakeSeconds);
    if (row.verdict) {
        ASSERT_TRUE(verdict) << (wifiError ? wifiError->what() : otherError);
        EXPECT_EQ(verdict->kind, *row.verdict);
        EXPECT_EQ(verdict->received, row.written);
        EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(target)), row.written);
        // The kept bytes must be the start of the recording. In the row that sends 5000 extra
        // bytes, one of those in the file would break this check or the size check above it.
        EXPECT_EQ(readFile(target), recording(row.size).substr(0, static_cast<std::size_t>(row.written)));
        ASSERT_FALSE(progress.empty());
        // Progress has to end at exactly 1.0 even when the size was only estimated and the card
        // closed early, and it must not step back on the way.
        EXPECT_EQ(progress.back(), 1.0);
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    } else if (row.error) {
        ASSERT_TRUE(wifiError) << "no Wi-Fi error; other: " << otherError;
        EXPECT_EQ(wifiError->which(), *row.error) << wifiError->what();
    } else {
        EXPECT_TRUE(row.connectionFailure);
        EXPECT_TRUE(otherError.starts_with("The connection to the card's Wi-Fi failed")) << otherError;
    }
    // Lets queued work run and the card workers finish before the log is read.
    settle();
    const auto text = log();
    // Matched as parts of the log, so a line may stop before a detail that varies, such as the
    // local port after the address.
    for (const auto& line : row.logLines) EXPECT_TRUE(contains(text, line)) << line << "\n" << text;
    // The card's passphrase never reaches the log, though the card sent it.
    EXPECT_FALSE(contains(text, "cardsecret1")) << text;
}

using Mode = SimulatedWiFiPortOptions::Mode;
// The start of this file's log lines, made of the folder and name of the recording the test adds.
const std::string P = "wifi 20250131/PH250131093000: ";

SimulatedWiFiPortOptions portThat(Mode mode) {
    SimulatedWiFiPortOptions o;
    o.mode = mode;
    return o;
}
SimulatedWiFiPortOptions closingAfter(std::size_t bytes) {
    SimulatedWiFiPortOptions o;
    o.closeAfter = bytes;
    return o;
}
SimulatedWiFiPortOptions stallingAfter(std::size_t bytes) {
    SimulatedWiFiPortOptions o;
    o.stallAfter = bytes;
    return o;
}
// Bytes sent on top of the recording. They are all x, unlike the pattern of recording().
SimulatedWiFiPortOptions sendingMore(std::size_t bytes) {
    SimulatedWiFiPortOptions o;
    o.extra = std::string(bytes, 'x');
    return o;
}
void noSize(SimulatedCardOptions& o, SimulatedCard&) { o.omitSize = true; }

// The listed length gives an estimate of 4000 bytes a second, so the default 25 seconds stand for
// 100000 bytes. The 150000 byte row goes past that estimate without being cut, because the limit
// for an unstated size is far higher. The row that never connects takes three attempts of 8
// seconds, 24 in all, which fits its limit of 40.
INSTANTIATE_TEST_SUITE_P(
    LoopbackPort, WiFiTransfers,
    ::testing::Values(
        WiFiCaseRow{.what = "whole", .verdict = Kind::complete, .written = 100000,
                    .logLines = {P + "WIFIO answered MCU&WIFIO",
                                 P + "network PKT-NET (named by the card), password given by the card, 11 characters",
                                 P + "socket preparing", P + "socket ready over lo, from 127.0.0.1:",
                                 P + "size 100000; asked to send over Wi-Fi", P + "U&WIFI answered MCU&U&WIFI",
                                 P + "read 100000 bytes"}},
        WiFiCaseRow{.what = "more than stated: only the stated bytes are kept", .port = sendingMore(5000),
                    .verdict = Kind::complete, .written = 100000},
        WiFiCaseRow{.what = "no size, longer than the estimate: not cut", .card = noSize, .size = 150000,
                    .verdict = Kind::endedWithoutSize, .written = 150000,
                    .logLines = {P + "size not stated; asked to send over Wi-Fi"}},
        WiFiCaseRow{.what = "no size, closed early: taken as it is", .port = closingAfter(50000), .card = noSize,
                    .size = 120000, .listedSeconds = 30, .verdict = Kind::endedWithoutSize, .written = 50000},
        WiFiCaseRow{.what = "stated, closed early", .port = closingAfter(60000), .error = WiFiCase::transferIncomplete,
                    .logLines = {P + "read 60000 bytes",
                                 P + "read failed: transferIncomplete(received: 60000, expected: 100000)"}},
        WiFiCaseRow{.what = "stated size 0", .card = [](SimulatedCardOptions& o, SimulatedCard&) { o.statedSize = 0; },
                    .size = 1000, .error = WiFiCase::transferIncomplete,
                    .logLines = {P + "read 0 bytes", P + "read failed: transferIncomplete(received: 0, expected: 0)"}},
        WiFiCaseRow{.what = "a stall", .port = stallingAfter(30000), .error = WiFiCase::socketTimeout,
                    .logLines = {P + "read failed: socketTimeout"}},
        WiFiCaseRow{.what = "accepted, never answered", .port = portThat(Mode::silent), .error = WiFiCase::socketTimeout,
                    .logLines = {P + "read failed: socketTimeout"}},
        WiFiCaseRow{.what = "refused", .port = portThat(Mode::refuse), .connectionFailure = true,
                    .logLines = {P + "socket failed: Connection refused", P + "socket never connected: The connection"}},
        WiFiCaseRow{.what = "never connects: three attempts of 8 s", .port = portThat(Mode::neverAccepts),
                    .error = WiFiCase::socketTimeout, .logLines = {P + "socket never connected: socketTimeout"},
                    .maxFakeSeconds = 40},
        WiFiCaseRow{.what = "details with an empty password",
                    .card = [](SimulatedCardOptions&, SimulatedCard& c) { c.wifiPass = ""; },
                    .error = WiFiCase::credentialsUnavailable,
                    .logLines = {P + "network PKT-NET (named by the card), password given by the card, 0 characters"}}),
    [](const auto& info) {
        // Test names may hold letters, digits and underscores, so anything else becomes an
        // underscore: "a stall" turns into a_stall. Two rows whose labels differ only in
        // punctuation would end up with the same name, which GoogleTest rejects.
        std::string name;
        for (const char c : std::string(info.param.what))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// A suite of its own for the plain tests, which reuse context() from the parameterised fixture.
// They have no row, so they must not call GetParam().
class WiFiSocketRig : public WiFiTransfers {};

TEST_F(WiFiSocketRig, ACardWithoutDetailsGetsTheKeysFirstEightCharacters) {
    auto port = std::make_shared<SimulatedWiFiPort>();
    auto card = pairedCard();
    card->wifiPort = port;
    // With no details from the card, the copy falls back to a guessed network name and the first
    // eight characters of the pairing key. The log may tell the length but not the characters,
    // which the last check looks for.
    card->givesWifiDetails = false;
    card->files.push_back({"20250131", "PH250131093000", 1, recording(4000)});
    connectPaired();
    const auto verdict = call([&] {
        return PocketWiFiTransfer::copy(link->cardFiles().at(0), dir.path() / "c.mp3", context(port->port()), {});
    });
    EXPECT_EQ(verdict.kind, Kind::complete);
    settle();
    EXPECT_TRUE(contains(log(), "network PKT-7F3A (name guessed), password derived from the session key, 8 characters"))
        << log();
    EXPECT_FALSE(contains(log(), "AbCdEfGh")) << log();
}

TEST_F(WiFiSocketRig, LocalNetworkDenialEndsAtOnceWithoutRetrying) {
    auto port = std::make_shared<SimulatedWiFiPort>();
    auto card = pairedCard();
    card->wifiPort = port;
    card->files.push_back({"20250131", "PH250131093000", 1, recording(4000)});
    connectPaired();
    const double before = clock.monotonicSeconds();
    try {
        // An exception thrown by the copy is stored in the future and comes out of call() on this
        // thread, where the catch below sees it.
        call([&] {
            return PocketWiFiTransfer::copy(link->cardFiles().at(0), dir.path() / "c.mp3",
                                            context(port->port(), [] { return false; }), {});
        });
        ADD_FAILURE();
    } catch (const WiFiTransferError& e) {
        EXPECT_EQ(e.which(), WiFiCase::localNetworkDenied);
    }
    // The limit is 16 seconds, below the 24 that three connection attempts of 8 seconds would
    // need, so waiting through the retries would fail here.
    EXPECT_LT(clock.monotonicSeconds() - before, 8.0 + 4 * 2); // the two commands' reply windows at most
    EXPECT_EQ(port->connectionsAccepted(), 0);
    settle();
    const auto text = log();
    EXPECT_TRUE(contains(text, "socket never connected: localNetworkDenied")) << text;
    // The first and the last match are at the same place, so the line is not there twice.
    EXPECT_EQ(text.find("socket preparing"), text.rfind("socket preparing")) << "one attempt only";
}

TEST(PocketWiFiSocket, WifiOnlyWithNoWirelessInterfaceUpFailsAtOnce) {
    TempDir dir; // an interfaces folder with no wireless entries
    FakeClock clock;
    PocketWiFiEndpoint endpoint;
    endpoint.host = "127.0.0.1";
    endpoint.port = 9;
    endpoint.wifiOnly = true;
    // An empty folder takes the place of the system's list of network interfaces, which makes the
    // result independent of the machine running the test.
    endpoint.interfacesFolder = dir.path();
    PocketWiFiSocket socket(endpoint, clock);
    std::vector<std::string> traces;
    socket.trace = [&](const std::string& t) { traces.push_back(t); };
    try {
        // Nothing moves the fake clock in this test, so connect has to fail without waiting for a
        // timer. The error is still socketTimeout, although no time has passed.
        socket.connect(3, 8);
        ADD_FAILURE();
    } catch (const WiFiTransferError& e) {
        EXPECT_EQ(e.which(), WiFiCase::socketTimeout);
    }
    // A timer left behind could fire after the socket is gone.
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

// A client of the simulated file port; what it reads within a few seconds.
struct PortClient {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    explicit PortClient(std::uint16_t port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The system completes a loopback connection as soon as the port is listening, so this can
        // succeed before the port has accepted the client.
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    ~PortClient() { close(); }
    void close() {
        if (fd >= 0) ::close(fd);
        // Lets the destructor run after an explicit close without closing a descriptor that has
        // since been given the same number.
        fd = -1;
    }
    // Returns what arrived, which is shorter than size if the port closes, an error occurs or
    // nothing comes for 5 seconds.
    std::string read(std::size_t size) {
        std::string got;
        while (got.size() < size) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0) break;
            char buffer[64];
            // Asks for no more than is still missing, so bytes beyond size stay in the socket.
            const auto n = ::recv(fd, buffer, std::min(sizeof buffer, size - got.size()), 0);
            if (n <= 0) break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }
};

TEST(SimulatedWiFiPort, BytesHandedOverBeforeTheAcceptGoToTheWaitingClient) {
    // The port holds its first client open after sending, so the second one
    // waits connected but not yet accepted when the card hands its bytes over.
    SimulatedWiFiPortOptions options;
    // Both texts fit in this count, "first" with 5 bytes and "second" with 6, so neither is cut
    // short by the stall.
    options.stallAfter = 6;
    SimulatedWiFiPort port(options);
    PortClient first(port.port());
    ASSERT_TRUE(port.hasClient());
    port.serve("first");
    EXPECT_EQ(first.read(5), "first");

    PortClient second(port.port());
    ASSERT_TRUE(port.hasClient());
    port.serve("second");
    // Closed after the bytes were handed over: this frees the port to accept the second client,
    // which must then get the bytes that were waiting.
    first.close();
    EXPECT_EQ(second.read(6), "second");
    EXPECT_EQ(port.connectionsAccepted(), 2);
}

TEST(PocketWiFiEndpoint, TheAppReachesTheCardsOwnAddressOverWiFiOnly) {
    const auto endpoint = PocketWiFiEndpoint::card();
    EXPECT_EQ(endpoint.host, "192.168.200.1");
    EXPECT_EQ(endpoint.port, 8475);
    EXPECT_TRUE(endpoint.wifiOnly);
    // 30 seconds at 4000 bytes each make 120000 bytes. Doubled and with 1048576 added, the limit
    // is 1288576. A length that is not a number adds nothing, which leaves the 1048576 alone.
    EXPECT_EQ(PocketWiFiTransfer::unstatedLimit(PocketFile{"D", "T", 30}), 2 * 120000 + (1 << 20));
    EXPECT_EQ(PocketWiFiTransfer::unstatedLimit(PocketFile{"D", "T", std::nan("")}), 1 << 20);
}

} // namespace
} // namespace nembit::test
