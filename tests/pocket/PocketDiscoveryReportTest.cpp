/*
 * Checks the two kinds of file kept in the report folder: one JSON report per discovery run and a
 * running text log. The report tests build a report in memory, then look at its derived values,
 * its masked copy and its encoded form before one of them writes it to disk. The log tests append
 * with fixed dates, so whole lines can be compared, and cover escaping, rollover and concurrent
 * writers. Both kinds must end up readable by their owner alone.
 */
#include "base/Json.h"
#include "pocket/link/PocketDiscoveryReport.h"
#include "pocket/link/PocketSyncLog.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sstream>
#include <thread>

using namespace nembit;

namespace {
PocketDiscoveryReport::Exchange exchange(std::string sent, std::vector<std::string> received) {
    return {Uuid::random(), std::move(sent), std::move(received), false};
}
mode_t modeOf(const std::filesystem::path& p) {
    // Zeroed so that a failed stat yields mode 0, which matches none of the expected modes.
    struct stat st{};
    ::stat(p.c_str(), &st);
    // The mask drops the file type bits and leaves the permissions.
    return st.st_mode & 0777;
}
} // namespace

TEST(PocketDiscoveryReport, FreshReportEncodesSortedWithOptionalsLeftOut) {
    // The fraction is there to be dropped: 1738315800.75 gives 09:30:00Z in the text and
    // 1738315800 in the file name.
    auto report = PocketDiscoveryReport::fresh(Date::fromUnixSeconds(1738315800.75));
    const auto text = discoveryReportJson(report);
    const auto j = nlohmann::json::parse(text);
    std::vector<std::string> keys;
    // nlohmann::json walks an object in key order, so the expected list is alphabetical. An
    // optional without a value must be absent, not present as null.
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"bluetoothState", "exchanges", "foundWhileHeldByAnotherApp", "seen",
                                              "services", "startedAt"}));
    EXPECT_EQ(j["startedAt"], "2025-01-31T09:30:00Z");
    EXPECT_EQ(discoveryReportFileName(report.startedAt), "pocket-1738315800.json");
    EXPECT_EQ(json::decode<PocketDiscoveryReport>(json::encode(report)).bluetoothState, "unknown");
}

TEST(PocketDiscoveryReport, SecretsAreMaskedInFilesOnly) {
    auto report = PocketDiscoveryReport::fresh(Date{});
    report.sessionKey = "abcdEFGH12345678";
    report.exchanges.push_back(exchange("APP&SK&abcdEFGH12345678", {"MCU&SK&OK"}));
    // The password is masked but the network name before it stays. The second reply has no
    // password field and so must come through unchanged.
    report.exchanges.push_back(exchange("APP&WIFI", {"MCU&WIFI&cardnet&s3cret", "MCU&WIFI&lonely"}));
    const auto m = report.masked();
    EXPECT_EQ(*m.sessionKey, std::string(16, '*'));
    EXPECT_EQ(m.exchanges[0].sent, "APP&SK&" + std::string(16, '*'));
    EXPECT_EQ(m.exchanges[1].received[0], "MCU&WIFI&cardnet&******");
    EXPECT_EQ(m.exchanges[1].received[1], "MCU&WIFI&lonely");
    // masked() works on a copy, so the live report keeps the usable key, while discoveryReportJson
    // masks without being asked.
    EXPECT_EQ(*report.sessionKey, "abcdEFGH12345678");
    EXPECT_EQ(discoveryReportJson(report).find("s3cret"), std::string::npos);
    EXPECT_EQ(discoveryReportJson(report).find("abcdEFGH"), std::string::npos);
}

TEST(PocketDiscoveryReport, DerivedFirmwareAndBattery) {
    auto report = PocketDiscoveryReport::fresh(Date{});
    EXPECT_FALSE(report.firmwareReported());
    report.exchanges = {exchange("a", {"MCU&BAT&x"}), exchange("b", {"MCU&FW&2.1", "MCU&BAT&140"}),
                        exchange("c", {"MCU&BAT&55"}), exchange("d", {"MCU&FW&3.0"})};
    // The first firmware reply wins, so the later 3.0 is ignored. For the battery, x is no number
    // and 140 is out of range, which leaves 55.
    EXPECT_EQ(report.firmwareReported(), "2.1");
    // A battery outside 0-100 counts as unknown.
    EXPECT_EQ(report.batteryReported(), 55);
}

TEST(PocketDiscoveryReport, UpsertsKeepFirstPosition) {
    auto report = PocketDiscoveryReport::fresh(Date{});
    report.upsertSeen({"A", "x", {}, -80, false});
    report.upsertSeen({"B", "y", {}, -60, false});
    // The second sighting of A replaces the name and signal in slot 0 and adds no third entry.
    report.upsertSeen({"A", "z", {}, -40, true});
    ASSERT_EQ(report.seen.size(), 2u);
    EXPECT_EQ(report.seen[0].rssi, -40);
    EXPECT_EQ(report.seen[0].name, "z");
}

TEST(PocketDiscoveryReport, WritingKeepsTheTenNewestAndOtherFiles) {
    test::TempDir dir;
    const auto folder = dir / "PocketReports";
    // Ten reports, 1700000010 to 1700000019, already fill the quota, so writing an eleventh must
    // remove exactly the oldest. The sync log in the same folder neither counts nor goes.
    for (int i = 0; i < 10; ++i)
        test::writeFile(folder / ("pocket-17000000" + std::to_string(10 + i) + ".json"), "{}");
    test::writeFile(folder / "sync-latest.txt", "old\n");
    auto report = PocketDiscoveryReport::fresh(Date::fromUnixSeconds(1800000000));
    report.failure = "It failed.";
    writeDiscoveryReport(folder, report);
    EXPECT_FALSE(std::filesystem::exists(folder / "pocket-1700000010.json"));
    EXPECT_TRUE(std::filesystem::exists(folder / "pocket-1700000011.json"));
    EXPECT_TRUE(std::filesystem::exists(folder / "sync-latest.txt"));
    const auto written = folder / "pocket-1800000000.json";
    EXPECT_NE(test::readFile(written).find("It failed."), std::string::npos);
    EXPECT_EQ(modeOf(written), 0600u);
    EXPECT_EQ(reportFilesToPrune({"pocket-1.json", "x.json"}, 10), std::vector<std::string>{});
}

TEST(PocketSyncLog, AppendsPrivateLines) {
    test::TempDir dir;
    const auto folder = dir / "Docs" / "PocketReports";
    // Neither Docs nor PocketReports exists yet, so the first append has to create both.
    appendPocketSyncLog(folder, "first", Date::fromUnixSeconds(1738315800));
    appendPocketSyncLog(folder, "second", Date::fromUnixSeconds(1738315801));
    EXPECT_EQ(test::readFile(folder / "sync-latest.txt"),
              "[2025-01-31T09:30:00Z] first\n[2025-01-31T09:30:01Z] second\n");
    EXPECT_EQ(modeOf(folder / "sync-latest.txt"), 0600u);
    EXPECT_EQ(modeOf(folder), 0700u);
}

TEST(PocketSyncLog, ControlCharactersFromTheCardAreWrittenAsEscapes) {
    test::TempDir dir;
    const auto folder = dir / "PocketReports";
    // A raw line feed would let one entry pass for two lines. The third case pairs a two-byte
    // control character, C2 9B, which is escaped, with an accented letter, C3 A9, which is kept.
    const struct {
        std::string text, written;
    } cases[] = {
        {"error for 20250131/PH\x1b[2J\x1b]0;owned\x07: not audio", "error for 20250131/PH\\x1B[2J\\x1B]0;owned\\x07: not audio"},
        {"kept on card a\nb\r\x7f", "kept on card a\\x0Ab\\x0D\\x7F"},
        {"installed \xc2\x9b" "31m caf\xc3\xa9", "installed \\xC2\\x9B31m caf\xc3\xa9"},
    };
    std::string expected;
    for (const auto& c : cases) {
        appendPocketSyncLog(folder, c.text, Date::fromUnixSeconds(1738315800));
        expected += "[2025-01-31T09:30:00Z] " + c.written + "\n";
    }
    EXPECT_EQ(test::readFile(folder / "sync-latest.txt"), expected);
}

TEST(PocketSyncLog, AFullLogMovesAsideWholeAndLinesFromManyThreadsStayWhole) {
    test::TempDir dir;
    const auto folder = dir / "PocketReports";
    test::writeFile(folder / "sync-previous.txt", "older\n");
    // A log exactly at the limit moves aside on the next append, replacing the older previous file
    // rather than adding to it.
    const std::string full(pocketSyncLogLimit, 'x');
    test::writeFile(folder / "sync-latest.txt", full);
    appendPocketSyncLog(folder, "next", Date::fromUnixSeconds(1738315800));
    EXPECT_EQ(test::readFile(folder / "sync-latest.txt"), "[2025-01-31T09:30:00Z] next\n");
    EXPECT_EQ(test::readFile(folder / "sync-previous.txt"), full);

    // Lines of 138 bytes, 800 in all, come to about 110 KB; the count below holds only while that
    // stays under the log limit.
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i)
                appendPocketSyncLog(folder, "writer " + std::to_string(t) + " line " + std::string(100, 'a' + t),
                                    Date::fromUnixSeconds(1738315800));
        });
    for (auto& w : writers) w.join();
    std::istringstream lines(test::readFile(folder / "sync-latest.txt"));
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count)
        if (count > 0) {
            EXPECT_EQ(line.size(), std::string("[2025-01-31T09:30:00Z] writer 0 line ").size() + 100) << line;
        }
    // Four writers with 200 lines each, plus the "next" line.
    EXPECT_EQ(count, 801);
}
