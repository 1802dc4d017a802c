// Replies and files made to be slow, each at the size the app accepts: an
// 8 MB AI reply (the reply cap) as an object of 300,000 keys, as 8 MB of
// opening brackets, as 10,000 citations; a calendar of 200 events that repeat
// every second plus rules libical searches for minutes; a 4 MB paragraph in a
// PDF. Floor: copying the same bytes. The replies and the calendar should
// each take well under a second; the PDF is bound by text shaping.
#include "base/Json.h"
#include "chat/Citations.h"
#include "outputs/MarkdownExport.h"
#include "platform/calendar/VdirCalendarStore.h"
#include "platform/pdf/PdfTextWriter.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace nembit {
namespace {

// Builds worst-case texts, calendar files and one long paragraph, and times the JSON parser, the
// Markdown and citation code, the calendar store and the PDF writer on them. Each benchmark
// prepares its input before its timing loop, so only the call under test is measured. The copy
// floor and the many-key parse share one text, which lets their bytes per second be compared
// directly. The calendar rules go through real files in a temporary folder, which lives as long as
// the benchmark function that made it.
constexpr std::size_t kReplyCap = 8 * 1024 * 1024;

const std::string& manyKeys() {
    static const std::string text = [] {
        std::string t = "{";
        // Stopping 64 bytes early leaves room for the end: the last pair, such as
        // "key400000":400000 with its comma, adds 19 bytes and the closing pair 9, so the text
        // stays under the cap. That closing pair has no comma after it, as JSON requires.
        for (int i = 0; t.size() < kReplyCap - 64; ++i) t += "\"key" + std::to_string(i) + "\":" + std::to_string(i) + ",";
        t += "\"last\":0}";
        return t;
    }();
    return text;
}

void BM_CopyFloor(benchmark::State& state) {
    const std::string& text = manyKeys();
    // Allocated and filled before the loop, so the floor holds no allocation or first touch of the
    // pages.
    std::string copy(text.size(), '\0');
    for (auto _ : state) {
        std::memcpy(copy.data(), text.data(), text.size());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_CopyFloor)->Unit(benchmark::kMillisecond);

void BM_ParseObjectOfManyKeys(benchmark::State& state) {
    const std::string& text = manyKeys();
    for (auto _ : state) benchmark::DoNotOptimize(json::parse(text).size());
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_ParseObjectOfManyKeys)->Unit(benchmark::kMillisecond);

void BM_ParseBracketsRefused(benchmark::State& state) {
    // The prefix is 5 bytes, so the text ends 11 bytes below the cap and its size alone is no
    // reason to refuse it.
    const std::string text = "{\"x\":" + std::string(kReplyCap - 16, '[');
    for (auto _ : state) {
        try {
            json::parse(text);
        } catch (const json::DecodeError&) {
        }
    }
}
BENCHMARK(BM_ParseBracketsRefused)->Unit(benchmark::kMillisecond);

void BM_InlineMarkdownOfBrackets(benchmark::State& state) {
    // No bracket is ever closed. A scanner that looked for the closing one afresh from each
    // position would take about 8,388,608² / 2, or 35 trillion, steps.
    const std::string text(kReplyCap, '[');
    for (auto _ : state) benchmark::DoNotOptimize(MarkdownExport::attributedInlineMarkdown(text).text.size());
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_InlineMarkdownOfBrackets)->Unit(benchmark::kMillisecond);

// Each 19-byte copy opens emphasis, a link target and an angle bracket without closing them
// itself, so lookahead that fails at one mark is met again at the next. It takes 441,506 copies to
// reach the cap.
void BM_InlineMarkdownOfUnclosedMarks(benchmark::State& state) {
    std::string text;
    while (text.size() < kReplyCap) text += "*a _b [c]( <d:e `` ";
    for (auto _ : state) benchmark::DoNotOptimize(MarkdownExport::attributedInlineMarkdown(text).text.size());
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_InlineMarkdownOfUnclosedMarks)->Unit(benchmark::kMillisecond);

void BM_CitationsDisplay(benchmark::State& state) {
    const Uuid id = Uuid::random();
    const std::vector<Citations::Source> sources{{id, "R1", 3600, true}};
    std::string answer;
    for (int i = 0; i < state.range(0); ++i) answer += "**point " + std::to_string(i) + "** [R1 @ 0:05] ";
    // Resolved once, outside the loop: the time is that of displayText alone. The reading belongs
    // to this exact answer, so the two must be changed together.
    const auto reading = Citations::resolve(answer, sources);
    for (auto _ : state) benchmark::DoNotOptimize(Citations::displayText(answer, reading, true).runs.size());
}
BENCHMARK(BM_CitationsDisplay)->Arg(10000)->Unit(benchmark::kMillisecond);

// Owns a calendar folder on disk from construction to destruction. The process id in its name
// keeps two runs at the same time from sharing, or deleting, each other's files.
class CalendarFolder {
public:
    CalendarFolder() : root_(std::filesystem::temp_directory_path() / ("nembit-bench-calendar-" + std::to_string(::getpid()))) {
        const auto folder = root_ / "work";
        std::filesystem::create_directories(folder);
        auto write = [&](const std::string& uid, const std::string& rule) {
            // The stream is a temporary, closed at the end of the statement, so the file is
            // complete before a store reads it.
            std::ofstream(folder / (uid + ".ics"))
                << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\nBEGIN:VEVENT\r\nUID:" << uid
                << "\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:20200101T000000Z\r\nDTEND:20200101T000100Z\r\nRRULE:"
                << rule << "\r\nSUMMARY:" << uid << "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
        };
        // The events start in 2020 and the lookup is in June 2026, so stepping from the start
        // would pass some 203 million repeats per event. Each lasts a minute, so about 60 repeats
        // of one event overlap at any moment.
        for (int i = 0; i < 200; ++i) write("second-" + std::to_string(i), "FREQ=SECONDLY");
        write("last-sunday", "FREQ=MINUTELY;INTERVAL=6;BYDAY=-1SU");
        // After 29 February 2024 the next match is in 2028, so a search by seconds crosses 1,460
        // days, about 126 million steps, without a hit.
        write("leap-seconds", "FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=29");
        ids_ = {folder.string()};
    }
    ~CalendarFolder() { std::filesystem::remove_all(root_); }
    const std::filesystem::path& root() const { return root_; }
    const std::vector<std::string>& ids() const { return ids_; }

private:
    std::filesystem::path root_;
    std::vector<std::string> ids_;
};

// The meeting lookup's window: half an hour back, two hours ahead.
void BM_CalendarLookupOfHostileRules(benchmark::State& state) {
    // Declared before the store, so the files outlast it.
    CalendarFolder folder;
    VdirCalendarStore store(folder.root());
    // 12 June 2026, 09:00 UTC. A fixed time keeps the distance from the rules' start, and so the
    // work, equal between runs.
    const Date now = Date::fromUnixSeconds(1781254800);
    for (auto _ : state) benchmark::DoNotOptimize(store.events(folder.ids(), now.adding(-1800), now.adding(7200)).size());
}
BENCHMARK(BM_CalendarLookupOfHostileRules)->Unit(benchmark::kMillisecond);

void BM_PdfOfOneLongParagraph(benchmark::State& state) {
    PdfParagraph paragraph;
    while (paragraph.text.size() < 4 * 1024 * 1024) paragraph.text += "words of a summary that never ends ";
    for (auto _ : state) benchmark::DoNotOptimize(PdfTextWriter::write({paragraph}).size());
}
// The fixed count spares the slow call the repeats the library would otherwise use to settle on
// one.
BENCHMARK(BM_PdfOfOneLongParagraph)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
} // namespace nembit

BENCHMARK_MAIN();
