// The service route's framed body of a one-hour m4a against the floor (cp of
// the same file), and the memory an upload of a 100 MB recording takes while
// libcurl streams it to a loopback peer that reads and discards it.
#include "platform/http/HttpClient.h"
#include "platform/http/HttpResponse.h"
#include "transcription/PlanTranscription.h"

#include "HourLongAudio.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using namespace nembit;

namespace {

using bench::hourLongM4a;
using bench::workFolder;

// 100 MiB of bytes in an m4a's name, so the route sends it unchanged.
const fs::path& hundredMegabytes() {
    static const fs::path file = [] {
        const fs::path path = workFolder() / "Large.m4a";
        std::ofstream out(path, std::ios::binary);
        // One 1 MiB block is written 100 times, 104,857,600 bytes in all, so making the file never
        // holds it whole in memory and does not raise the peak measured later.
        std::string block(1 << 20, '\0');
        // The bytes run 7, 38, 69 and on. As 31 is odd, all 256 values appear before the pattern
        // repeats.
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31 + 7);
        for (int i = 0; i < 100; ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
        return path;
    }();
    return file;
}

long maxResidentKilobytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // On Linux this is in kilobytes and is a high-water mark: it never falls when memory is freed.
    return usage.ru_maxrss;
}

// Reads each request to its end, keeping nothing, and answers with a transcript.
class DiscardingPeer {
public:
    DiscardingPeer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port was left at zero, so the kernel picks a free one, and getsockname below reads
        // back which.
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 4))
            throw std::runtime_error("no loopback port");
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Started last, once the listener and port are set. Connections are served one at a time,
        // and others wait in the listen queue.
        thread_ = std::thread([this] {
            while (true) {
                const int client = ::accept(listener_, nullptr, nullptr);
                if (client < 0) return;
                serve(client);
            }
        });
    }
    // The shutdown wakes a blocked accept, which then fails and ends the thread's loop. The join
    // waits for that, and for any request still being served.
    ~DiscardingPeer() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    static void serve(int client) {
        std::string head;
        char buffer[65536];
        std::size_t end;
        // The headers may arrive in several pieces, so the search is repeated after each read.
        // Afterwards end marks where the blank line begins.
        while ((end = head.find("\r\n\r\n")) == std::string::npos) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) return (void)::close(client);
            head.append(buffer, static_cast<std::size_t>(n));
        }
        long long remaining = 0;
        // 16 is the length of "Content-Length: ". The match is case-sensitive, and without that
        // header the body is taken as empty.
        if (auto at = head.find("Content-Length: "); at != std::string::npos) remaining = std::atoll(head.c_str() + at + 16);
        // The last read may have brought some of the body along. With 1,000 bytes in head and end
        // at 300, 696 body bytes are already in.
        remaining -= static_cast<long long>(head.size() - end - 4);
        while (remaining > 0) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            remaining -= n;
        }
        const std::string body = R"({"text":"ok","words":[]})";
        // Every reply closes its connection, so serve handles exactly one request.
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                  std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
        ::close(client);
    }

    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

void BM_UploadOf100MB(benchmark::State& state) {
    DiscardingPeer peer;
    HttpClient http{[] {
        HttpClient::Options options;
        options.allowLoopbackHttp = true;
        return options;
    }()};
    PlanTranscription::Environment env;
    env.consumeUploadPermit = [](const fs::path&) { return true; };
    env.audioAllowed = [] { return true; };
    env.consentRequired = [] { return std::exception_ptr(); };
    env.session = [&]() -> std::optional<PlanTranscription::Session> { return PlanTranscription::Session{peer.base(), "t"}; };
    env.send = [&](const HttpRequest& request) { return http.send(request); };
    // The file is a byte pattern with no audio to measure, so a fixed duration is given.
    env.measure = [](const fs::path&) -> std::optional<double> { return 14400.0; };
    env.refreshUsage = [] {};
    env.temporaryFolder = workFolder() / "scratch";
    PlanTranscription route(std::move(env));
    // The file must exist before the baseline is read on the next line, or the cost of making it
    // would count as upload memory.
    const fs::path file = hundredMegabytes();
    const long before = maxResidentKilobytes();
    for (auto _ : state) benchmark::DoNotOptimize(route.transcribe(file, std::nullopt, {"Acme"}));
    // Growth of the peak, not of current use: zero means the uploads stayed under a peak reached
    // earlier.
    state.counters["peak_rss_growth_MB"] = double(maxResidentKilobytes() - before) / 1024.0;
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(file)));
}

void BM_CpFloor(benchmark::State& state) {
    const fs::path copy = workFolder() / "copy.m4a";
    const std::string command = "cp '" + hourLongM4a().string() + "' '" + copy.string() + "'";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
        // Removing the copy is not timed, and it makes each cp create a new file instead of
        // overwriting one.
        state.PauseTiming();
        fs::remove(copy);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(hourLongM4a())));
}

void BM_WriteFramedBody(benchmark::State& state) {
    // The prefix is built once before the loop, so the timing covers only writing the body file.
    const auto prefix = PlanTranscription::framedPrefix(std::string("en"), {"Acme", "Q3 roadmap"});
    const PlanTranscription::Upload upload{hourLongM4a(), "audio/mp4", PlanTranscription::fileSize(hourLongM4a()),
                                           false};
    for (auto _ : state) {
        const fs::path body = PlanTranscription::writeFramedBody(*prefix, upload, workFolder() / "scratch");
        state.PauseTiming();
        PlanTranscription::removeFramedBody(body);
        state.ResumeTiming();
    }
    // Counts the recording's bytes without the prefix, which keeps the rate comparable with that
    // of cp.
    state.SetBytesProcessed(state.iterations() * upload.bytes);
}

} // namespace

// Registered first so that it runs first by default: a higher peak left by another benchmark would
// hide its growth.
BENCHMARK(BM_UploadOf100MB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CpFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteFramedBody)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    // The error_code overload keeps a failed clean-up from throwing out of main.
    fs::remove_all(workFolder(), ignored);
    return 0;
}
