// The card's Wi-Fi copy against its floor: 64 MB from a loopback server
// through PocketWiFiSocket::receiveFile (the socket, the file writes and the
// progress) beside a bare recv-to-write loop of the same bytes from the same
// server. Also the selection of pending card files against a large library.
#include "base/Clock.h"
#include "pocket/transfer/PocketWiFiSocket.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace nembit;

namespace {

// 67,108,864 bytes. The rates below divide by 1e6, so one copy counts as about 67.1 MB.
constexpr std::size_t kBytes = 64u << 20;

// Streams kBytes to every client it accepts, then closes.
class LoopbackServer {
public:
    // Everything the thread uses is ready before it starts: the payload is filled and the socket
    // is bound and listening. Clients are served one after another on that single thread.
    LoopbackServer() : payload_(1 << 20, '\0') {
        for (std::size_t i = 0; i < payload_.size(); ++i) payload_[i] = static_cast<char>(i * 131);
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // The port stays zero, so the kernel picks a free one at bind; getsockname then reads it
        // back for the clients.
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        ::listen(listener_, 4);
        thread_ = std::thread([this] {
            for (;;) {
                const int client = ::accept(listener_, nullptr, nullptr);
                if (client < 0 || stopping_) break;
                for (std::size_t sent = 0; sent < kBytes;) {
                    // Each send starts again at the front of the payload, even after a short one,
                    // so the length of the stream is fixed but its byte pattern is not.
                    // MSG_NOSIGNAL turns a client that hung up into an error return instead of a
                    // SIGPIPE that would end the process.
                    const auto n = ::send(client, payload_.data(), std::min(payload_.size(), kBytes - sent), MSG_NOSIGNAL);
                    // Gives up on this client alone; the outer loop closes it and waits for the
                    // next.
                    if (n <= 0) break;
                    sent += static_cast<std::size_t>(n);
                }
                ::close(client);
            }
        });
    }
    ~LoopbackServer() {
        // The flag goes up before the shutdown wakes the blocked accept, so the thread finds it
        // set and leaves its loop. The join must come before the members go, since destroying a
        // joinable thread terminates the process.
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    std::uint16_t port() const { return port_; }

private:
    std::string payload_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// Built on the first call and shared by both benches, then torn down at exit.
LoopbackServer& server() {
    static LoopbackServer s;
    return s;
}

std::filesystem::path scratch() { return std::filesystem::temp_directory_path() / "nembit-wifi-bench.mp3"; }

long peakKilobytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // On Linux this is in kilobytes and is a high-water mark: it never falls when memory is freed.
    return usage.ru_maxrss;
}

void BM_WiFiCopyThroughSocket(benchmark::State& state) {
    SystemClock clock;
    PocketWiFiEndpoint endpoint;
    endpoint.host = "127.0.0.1";
    endpoint.port = server().port();
    // Read after server() has run, so the server's 1 MiB payload is not counted as growth of the
    // copy.
    const long before = peakKilobytes();
    int reports = 0;
    for (auto _ : state) {
        PocketWiFiSocket socket(endpoint, clock);
        socket.connect(3, 8);
        const auto written = socket.receiveFile(kBytes, kBytes, scratch(), [&](double) { ++reports; }, 20, 0.001);
        benchmark::DoNotOptimize(written);
        socket.cancel();
    }
    // kIsRate divides by the elapsed time: 10 copies in 2 seconds are 671.1 MB, shown as about
    // 335.5.
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(kBytes) * state.iterations() / 1e6,
                                                benchmark::Counter::kIsRate);
    // Shows growth past the earlier peak, so a repeat run that fits within memory already reached
    // reports zero.
    state.counters["peak growth KB"] = static_cast<double>(peakKilobytes() - before);
    std::filesystem::remove(scratch());
}
// Wall time, because the copy spends part of its time waiting on the server's thread, which this
// thread's CPU time would leave out.
BENCHMARK(BM_WiFiCopyThroughSocket)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_WiFiCopyFloor(benchmark::State& state) {
    // Allocated once outside the timed loop, so the floor pays for no allocation per copy.
    std::vector<char> buffer(65536);
    for (auto _ : state) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(server().port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        const int out = ::open(scratch().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        std::size_t total = 0;
        for (;;) {
            const auto n = ::recv(fd, buffer.data(), buffer.size(), 0);
            // Zero means the server has closed after its last byte, which is how this loop learns
            // the end; it is told no length. A negative result is an error and ends the copy too.
            if (n <= 0) break;
            benchmark::DoNotOptimize(::write(out, buffer.data(), static_cast<std::size_t>(n)));
            total += static_cast<std::size_t>(n);
        }
        ::close(out);
        ::close(fd);
        benchmark::DoNotOptimize(total);
    }
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(kBytes) * state.iterations() / 1e6,
                                                benchmark::Counter::kIsRate);
    std::filesystem::remove(scratch());
}
// Same clock and minimum time as the socket bench, so the two rates can be set side by side.
BENCHMARK(BM_WiFiCopyFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

} // namespace

BENCHMARK_MAIN();
