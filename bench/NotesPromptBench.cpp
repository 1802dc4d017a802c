// Building the notes requests for a three-hour meeting, reading a large answer, and
// sorting out a long custom word list. Floors: copying the transcript once (the least
// any prompt building must do), parsing the same answer with the JSON reader alone,
// and copying and sorting the word list.
#include "library/SummaryResult.h"
#include "library/SummaryTemplate.h"
#include "notes/LLMSummaryEngine.h"
#include "notes/NotePipeline.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>

namespace {

using nembit::LLMSummaryEngine;

// About 160 words a minute for three hours, one speaker turn per line.
std::string threeHourTranscript() {
    const char* words[] = {"budget", "launch", "we", "should", "review", "the", "numbers", "before", "Friday",
                           "customer", "said", "pricing", "is", "fine", "and", "ship"};
    std::string out;
    std::size_t w = 0;
    for (int turn = 0; turn < 2400; ++turn) {
        out += "Speaker " + std::to_string(turn % 4 + 1) + ": ";
        // The word index runs on across turns, so 12 words from a list of 16 start successive
        // turns at words 0, 12, 8 and 4, then 0 again. With four speakers in rotation, each
        // repeats one line throughout. 2,400 turns of 12 make 28,800 words, 201,600 bytes with
        // labels and line ends.
        for (int i = 0; i < 12; ++i) out += std::string(words[w++ % 16]) + (i == 11 ? "." : " ");
        out += '\n';
    }
    return out;
}

// No list is set up beforehand: operator[] inserts a null under a new key, and the first push_back
// turns that null into an array.
std::string largeAnswer() {
    nlohmann::json answer = {{"suggestedTitle", "Quarterly planning"}, {"executiveSummary", std::string(2000, 'x')}};
    for (int i = 0; i < 60; ++i) answer["keyDecisions"].push_back("Decision number " + std::to_string(i) + " agreed.");
    for (int i = 0; i < 100; ++i)
        answer["actionItems"].push_back({{"task", "Follow up on item " + std::to_string(i) + std::string(120, 'y')},
                                         {"assignee", "Anna"},
                                         {"dueDate", nullptr}});
    for (int s = 0; s < 8; ++s) {
        // The double braces make an object with one key. A single pair would make an array of two
        // strings, and indexing it by "points" would throw.
        nlohmann::json section = {{"title", "Topic " + std::to_string(s)}};
        for (int p = 0; p < 20; ++p) section["points"].push_back("**Point:** " + std::string(150, 'z'));
        answer["sections"].push_back(section);
    }
    // Prose and a code fence surround the object, so a reader has to find the JSON before it can
    // parse it.
    return "Here are the notes:\n```json\n" + answer.dump() + "\n```";
}

// Each pass builds the single prompt over the whole transcript, then the chunked route: a message
// for each chunk and one synthesis over the digests. The transcript, request and template are made
// before the timed loop.
void BM_LongTranscriptRequests(benchmark::State& state) {
    const std::string transcript = threeHourTranscript();
    LLMSummaryEngine::Request request;
    request.transcript = transcript;
    request.language = "English (Australia)";
    // These must stay the names threeHourTranscript writes, which come from turn % 4 + 1.
    request.speakerLabels = {"Speaker 1", "Speaker 2", "Speaker 3", "Speaker 4"};
    const nembit::SummaryTemplate templ = nembit::SummaryTemplate::named("Meeting");
    for (auto _ : state) {
        const auto prompt = LLMSummaryEngine::notesPrompt(templ, request, transcript);
        const auto chunks = LLMSummaryEngine::chunks(transcript, LLMSummaryEngine::chunkLimit);
        std::vector<std::string> digests;
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            const std::string message = LLMSummaryEngine::digestMessage(i + 1, chunks.size(), chunks[i]);
            benchmark::DoNotOptimize(message.data());
            // The digest body is one word, so the synthesis input grows with the number of chunks,
            // not with the length of their text.
            digests.push_back("=== Segment " + std::to_string(i + 1) + " ===\ndigest");
        }
        const std::string synthesis = LLMSummaryEngine::synthesisMessage(digests);
        benchmark::DoNotOptimize(prompt.system.data());
        benchmark::DoNotOptimize(synthesis.data());
    }
    // The transcript counts once per pass, though both routes take it whole, which keeps the rate
    // comparable with the copying floor.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * transcript.size()));
    state.counters["characters"] = static_cast<double>(transcript.size());
}
BENCHMARK(BM_LongTranscriptRequests)->Unit(benchmark::kMillisecond);

void BM_CopyTranscriptFloor(benchmark::State& state) {
    const std::string transcript = threeHourTranscript();
    for (auto _ : state) {
        std::string copy = transcript;
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * transcript.size()));
}
BENCHMARK(BM_CopyTranscriptFloor)->Unit(benchmark::kMillisecond);

void BM_ParseLargeAnswer(benchmark::State& state) {
    const std::string answer = largeAnswer();
    for (auto _ : state) {
        // The whole reply goes in, so finding the object inside the prose and fence is part of the
        // time.
        auto result = LLMSummaryEngine::parseReply(answer, false, {}, {}, "");
        benchmark::DoNotOptimize(result.executiveSummary.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer.size()));
    state.counters["bytes"] = static_cast<double>(answer.size());
}
BENCHMARK(BM_ParseLargeAnswer)->Unit(benchmark::kMillisecond);

void BM_ParseJsonFloor(benchmark::State& state) {
    const std::string answer = largeAnswer();
    // Extraction happens once, outside the loop, leaving only the JSON parse to be timed. The
    // dereference relies on largeAnswer holding an object.
    const std::string object = *LLMSummaryEngine::jsonObjectText(answer);
    for (auto _ : state) {
        auto parsed = nlohmann::ordered_json::parse(object);
        benchmark::DoNotOptimize(parsed);
    }
}
BENCHMARK(BM_ParseJsonFloor)->Unit(benchmark::kMillisecond);

// A hundred thousand words, a quarter of them twice, as a pasted glossary may be.
std::vector<std::string> glossary() {
    std::vector<std::string> words;
    // 7919 shares no factor with 100,000, so each number comes up exactly once, out of order: i =
    // 13 gives 102,947 and so term2947. The largest product, 791,892,081, fits a 32-bit int.
    for (int i = 0; i < 100000; ++i) words.push_back("term" + std::to_string((i * 7919) % 100000));
    // Multiples of 4 up to 99,996 repeat 25,000 of those terms, making 125,000 entries.
    for (int i = 0; i < 25000; ++i) words.push_back("term" + std::to_string(i * 4));
    return words;
}

void BM_CustomWordVocabulary(benchmark::State& state) {
    const std::vector<std::string> words = glossary();
    for (auto _ : state) {
        auto vocabulary = nembit::NotePipeline::vocabularyOf(words);
        benchmark::DoNotOptimize(vocabulary.sorted.data());
    }
}
BENCHMARK(BM_CustomWordVocabulary)->Unit(benchmark::kMillisecond);

void BM_CustomWordSortFloor(benchmark::State& state) {
    const std::vector<std::string> words = glossary();
    for (auto _ : state) {
        // A fresh copy each pass keeps the input unsorted; sorting in place would hand later
        // passes a list already in order.
        std::vector<std::string> copy = words;
        std::sort(copy.begin(), copy.end());
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_CustomWordSortFloor)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
