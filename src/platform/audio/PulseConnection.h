#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_operation;

namespace nembit {

// A connection to the user's sound server (PulseAudio, or PipeWire through
// its PulseAudio interface) on a threaded main loop of its own. Queries
// block until answered and may be made from any thread except the loop's own.
class PulseConnection {
public:
    struct Source {
        std::uint32_t index = 0;
        std::string name;        // stable across restarts: the device's unique id
        std::string description; // what people see
        double sampleRate = 0;
        int channels = 0;
        bool isBuiltIn = false;
        bool isMonitor = false; // what an output plays, not an input
    };
    struct Sink {
        std::uint32_t index = 0;
        std::string name;
        std::string monitorSourceName;
        double sampleRate = 0;
        int channels = 0;
    };
    // A program connected to the server.
    struct Client {
        std::uint32_t index = 0;
        std::string applicationName;
        std::string processBinary;
    };
    // One playback stream of a program.
    struct SinkInput {
        std::uint32_t index = 0;
        std::uint32_t client = 0;
        std::uint32_t sink = 0;
        std::string applicationName;
        std::string processBinary;
    };
    struct ServerInfo {
        std::string defaultSinkName;
        std::string defaultSourceName;
    };
    // A program connecting or leaving, or a playback stream starting, moving or ending.
    struct Event {
        enum class Facility { client, sinkInput } facility;
        enum class Change { added, changed, removed } change;
        std::uint32_t index = 0;
    };
    using EventListener = std::function<void(const Event&)>;
    // Listening lasts while this is held; release it before the connection.
    class Subscription {
    public:
        Subscription(PulseConnection& connection, std::uint64_t id) : connection_(connection), id_(id) {}
        ~Subscription();
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;

    private:
        PulseConnection& connection_;
        std::uint64_t id_;
    };

    // Connects and waits until ready; throws Error with the server's reason.
    explicit PulseConnection(const std::string& applicationName = "Nembit");
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    // The process's connection, made again when the last one broke. Throws
    // Error when the server cannot be reached.
    static std::shared_ptr<PulseConnection> shared();
    // Starts a loop's thread at the main thread's priority, wherever this is called from: the thread
    // runs the audio callbacks. False when it did not start.
    static bool startLoop(pa_threaded_mainloop* loop);

    bool isReady() const;

    ServerInfo serverInfo();
    std::vector<Source> sources();
    std::optional<Source> source(const std::string& name);
    std::vector<Sink> sinks();
    std::optional<Sink> sink(const std::string& name);
    std::vector<Client> clients();
    std::vector<SinkInput> sinkInputs();
    // Tells `listener` of every program and playback-stream change, on the
    // loop thread with the loop's lock held: it must not wait for the server.
    // Throws Error when the server refuses.
    std::unique_ptr<Subscription> subscribe(EventListener listener);

    pa_threaded_mainloop* mainloop() const { return mainloop_; }
    pa_context* context() const { return context_; }
    // The server's description of its last error.
    std::string lastErrorText() const;

    // Holds the loop's lock.
    class Lock {
    public:
        explicit Lock(const PulseConnection& connection);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* mainloop_;
    };

    // Lock held: waits for an operation to end, then releases it.
    void waitFor(pa_operation* operation);

private:
    // Loop thread: one change of the server, as pa_subscription_event_type bits.
    void tell(int type, std::uint32_t index);

    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    // Loop lock held.
    bool subscribed_ = false;
    std::uint64_t nextListener_ = 0;
    std::vector<std::pair<std::uint64_t, EventListener>> listeners_;
};

} // namespace nembit
