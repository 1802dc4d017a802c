/*
 * Keeps one context to the sound server on a threaded main loop and turns its asynchronous calls
 * into blocking ones. A query takes the loop's lock, starts an operation and sleeps in waitFor()
 * while the loop thread runs the callbacks that fill a result on the caller's stack. Change events
 * go the other way: the loop thread passes them through tell() to the registered listeners. The
 * lock guards the context, the listener list and the subscription flag, so callers of waitFor()
 * must already hold it.
 */
#include "platform/audio/PulseConnection.h"

#include "base/Error.h"
#include "base/Executor.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstring>

namespace nembit {

namespace {

// A missing list and a missing key both read as an empty string, so callers need no null checks.
std::string prop(pa_proplist* list, const char* key) {
    const char* v = list ? pa_proplist_gets(list, key) : nullptr;
    return v ? v : "";
}

// A heuristic: either property is enough, so a sound card on the PCI bus counts as built in even
// when it states no form factor.
bool looksBuiltIn(pa_proplist* list) {
    return prop(list, PA_PROP_DEVICE_FORM_FACTOR) == "internal" || prop(list, PA_PROP_DEVICE_BUS) == "pci";
}


} // namespace

// Returns only with a ready context. Errors after the context exists are gathered in `failure`, so
// that one place tears everything down, and does so after the lock's scope has ended.
PulseConnection::PulseConnection(const std::string& applicationName) {
    mainloop_ = pa_threaded_mainloop_new();
    if (!mainloop_) throw Error("Could not reach the sound server.");
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, applicationName.c_str());
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "nembit");
    context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(mainloop_), applicationName.c_str(), props);
    pa_proplist_free(props);
    if (!context_) {
        pa_threaded_mainloop_free(mainloop_);
        throw Error("Could not reach the sound server.");
    }
    // Each state change wakes the wait loop below, which reads the new state for itself; the
    // signal carries no data.
    pa_context_set_state_callback(
        context_, [](pa_context*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); },
        mainloop_);
    std::string failure;
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) {
        failure = pa_strerror(pa_context_errno(context_));
    } else if (!startLoop(mainloop_)) {
        failure = "the sound server's loop did not start";
    } else {
        // With the lock held, the state cannot change between reading it and going to sleep; the
        // wait gives the lock up while it sleeps, which lets the loop thread make progress.
        Lock lock(*this);
        for (;;) {
            const auto state = pa_context_get_state(context_);
            if (state == PA_CONTEXT_READY) break;
            if (!PA_CONTEXT_IS_GOOD(state)) {
                failure = pa_strerror(pa_context_errno(context_));
                break;
            }
            pa_threaded_mainloop_wait(mainloop_);
        }
    }
    if (!failure.empty()) {
        pa_threaded_mainloop_stop(mainloop_);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        pa_threaded_mainloop_free(mainloop_);
        throw Error("Could not reach the sound server: " + failure);
    }
}

// Callbacks are cleared before disconnecting, so the teardown is not reported to an object that is
// going away. The lock must be released before the loop is stopped: stopping joins the loop
// thread, which needs the lock to finish.
PulseConnection::~PulseConnection() {
    {
        Lock lock(*this);
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
    }
    pa_threaded_mainloop_stop(mainloop_);
    pa_context_unref(context_);
    pa_threaded_mainloop_free(mainloop_);
}

bool PulseConnection::startLoop(pa_threaded_mainloop* loop) {
    // Starts out negative, so a start that never ran also counts as a failure.
    int started = -1;
    Executor::makeThreadsAtNormalPriority([&] { started = pa_threaded_mainloop_start(loop); });
    return started >= 0;
}

// The mutex is held while connecting, so threads that ask at the same time get the same connection
// instead of making one each. A broken connection is only replaced here; whoever still holds it
// keeps it alive until they let go.
std::shared_ptr<PulseConnection> PulseConnection::shared() {
    static std::mutex mutex;
    static std::shared_ptr<PulseConnection> current;
    std::lock_guard lock(mutex);
    if (!current || !current->isReady()) current = std::make_shared<PulseConnection>();
    return current;
}

bool PulseConnection::isReady() const {
    Lock lock(*this);
    return pa_context_get_state(context_) == PA_CONTEXT_READY;
}

// Takes no lock itself; subscribe() calls it with the lock held, before another request can change
// the error.
std::string PulseConnection::lastErrorText() const { return pa_strerror(pa_context_errno(context_)); }

PulseConnection::Lock::Lock(const PulseConnection& connection) : mainloop_(connection.mainloop_) {
    pa_threaded_mainloop_lock(mainloop_);
}

PulseConnection::Lock::~Lock() { pa_threaded_mainloop_unlock(mainloop_); }

// Wakes on the end of the operation as well as on changes of the context, and since the signal is
// shared by everything on this loop, each wake-up checks the state again. A null operation returns
// at once, leaving the caller's result at its defaults.
void PulseConnection::waitFor(pa_operation* operation) {
    if (!operation) return;
    pa_operation_set_state_callback(
        operation, [](pa_operation*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); },
        mainloop_);
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
        if (pa_context_get_state(context_) != PA_CONTEXT_READY) {
            // Cancelling keeps the query's callback from running later with a pointer to a result
            // on a stack frame that is gone.
            pa_operation_cancel(operation);
            break;
        }
        pa_threaded_mainloop_wait(mainloop_);
    }
    pa_operation_unref(operation);
}

// The names stay empty when the query fails or the server has no default.
PulseConnection::ServerInfo PulseConnection::serverInfo() {
    struct Result {
        pa_threaded_mainloop* loop;
        ServerInfo info;
    } result{mainloop_, {}};
    Lock lock(*this);
    waitFor(pa_context_get_server_info(
        context_,
        [](pa_context*, const pa_server_info* i, void* data) {
            auto* r = static_cast<Result*>(data);
            if (i) {
                r->info.defaultSinkName = i->default_sink_name ? i->default_sink_name : "";
                r->info.defaultSourceName = i->default_source_name ? i->default_source_name : "";
            }
            pa_threaded_mainloop_signal(r->loop, 0);
        },
        &result));
    return result.info;
}

namespace {

// One list query: the server calls back once per item, then once at the end.
template <typename Item, typename Info>
struct Listing {
    pa_threaded_mainloop* loop;
    Item (*convert)(const Info&);
    std::vector<Item> items;

    // `eol` is positive at the end of the list and negative on an error. Both only wake the
    // waiter, so a failed query yields the items that came before it, often none.
    static void callback(pa_context*, const Info* info, int eol, void* data) {
        auto* self = static_cast<Listing*>(data);
        if (eol || !info) {
            pa_threaded_mainloop_signal(self->loop, 0);
            return;
        }
        self->items.push_back(self->convert(*info));
    }
};

// `convert` fixes both the item and the server's info type, and `start` is the matching
// pa_context_get_*_list function. `listing` is safe to hand out by address because waitFor()
// returns only once the operation has ended or been cancelled.
template <typename Item, typename Info, typename Start>
std::vector<Item> listAll(PulseConnection& connection, Start start, Item (*convert)(const Info&)) {
    Listing<Item, Info> listing{connection.mainloop(), convert, {}};
    PulseConnection::Lock lock(connection);
    connection.waitFor(start(connection.context(), &Listing<Item, Info>::callback, &listing));
    // A member of a local is not moved implicitly, so without std::move the vector would be
    // copied.
    return std::move(listing.items);
}

// Strings are copied because the server's structure is valid only during the callback.
PulseConnection::Source toSource(const pa_source_info& i) {
    PulseConnection::Source s;
    s.index = i.index;
    s.name = i.name ? i.name : "";
    s.description = i.description ? i.description : "";
    s.sampleRate = i.sample_spec.rate;
    s.channels = i.sample_spec.channels;
    s.isBuiltIn = looksBuiltIn(i.proplist);
    // Real inputs carry PA_INVALID_INDEX here; a monitor names the sink it listens to.
    s.isMonitor = i.monitor_of_sink != PA_INVALID_INDEX;
    return s;
}

PulseConnection::Sink toSink(const pa_sink_info& i) {
    PulseConnection::Sink s;
    s.index = i.index;
    s.name = i.name ? i.name : "";
    s.monitorSourceName = i.monitor_source_name ? i.monitor_source_name : "";
    s.sampleRate = i.sample_spec.rate;
    s.channels = i.sample_spec.channels;
    return s;
}

PulseConnection::Client toClient(const pa_client_info& i) {
    PulseConnection::Client c;
    c.index = i.index;
    c.applicationName = prop(i.proplist, PA_PROP_APPLICATION_NAME);
    // Falls back to the name the client gave on connecting when the property list has none.
    if (c.applicationName.empty() && i.name) c.applicationName = i.name;
    c.processBinary = prop(i.proplist, PA_PROP_APPLICATION_PROCESS_BINARY);
    return c;
}

PulseConnection::SinkInput toSinkInput(const pa_sink_input_info& i) {
    PulseConnection::SinkInput s;
    s.index = i.index;
    s.client = i.client;
    s.sink = i.sink;
    s.applicationName = prop(i.proplist, PA_PROP_APPLICATION_NAME);
    s.processBinary = prop(i.proplist, PA_PROP_APPLICATION_PROCESS_BINARY);
    return s;
}

} // namespace

// The server is asked once per connection, by the first listener; later ones only join the list.
// `subscribed_` is set only after the server agreed, so a refused attempt is made again by the
// next call. The returned object's id, not its position, finds the entry to remove later.
std::unique_ptr<PulseConnection::Subscription> PulseConnection::subscribe(EventListener listener) {
    Lock lock(*this);
    if (!subscribed_) {
        struct Result {
            pa_threaded_mainloop* loop;
            bool ok = false;
        } result{mainloop_};
        pa_context_set_subscribe_callback(
            context_,
            [](pa_context*, pa_subscription_event_type_t type, std::uint32_t index, void* self) {
                static_cast<PulseConnection*>(self)->tell(static_cast<int>(type), index);
            },
            this);
        waitFor(pa_context_subscribe(
            context_, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_CLIENT | PA_SUBSCRIPTION_MASK_SINK_INPUT),
            [](pa_context*, int success, void* data) {
                auto* r = static_cast<Result*>(data);
                r->ok = success != 0;
                pa_threaded_mainloop_signal(r->loop, 0);
            },
            &result));
        if (!result.ok) throw Error("Could not follow the sound server's programs: " + lastErrorText());
        subscribed_ = true;
    }
    const std::uint64_t id = ++nextListener_;
    listeners_.emplace_back(id, std::move(listener));
    return std::make_unique<Subscription>(*this, id);
}

// Listeners run with the lock held, so when this returns on another thread the listener is neither
// running nor going to be called again.
PulseConnection::Subscription::~Subscription() {
    Lock lock(connection_);
    auto& list = connection_.listeners_;
    list.erase(std::remove_if(list.begin(), list.end(), [this](const auto& entry) { return entry.first == id_; }),
               list.end());
}

// Splits the packed event: 0x22 holds facility 0x02, a sink input, and type 0x20, removed. Other
// facilities are ignored, and a type that is neither new nor removed counts as changed.
void PulseConnection::tell(int type, std::uint32_t index) {
    Event event;
    switch (type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) {
    case PA_SUBSCRIPTION_EVENT_CLIENT: event.facility = Event::Facility::client; break;
    case PA_SUBSCRIPTION_EVENT_SINK_INPUT: event.facility = Event::Facility::sinkInput; break;
    default: return;
    }
    switch (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) {
    case PA_SUBSCRIPTION_EVENT_NEW: event.change = Event::Change::added; break;
    case PA_SUBSCRIPTION_EVENT_REMOVE: event.change = Event::Change::removed; break;
    default: event.change = Event::Change::changed; break;
    }
    event.index = index;
    // A listener may unsubscribe another while being told; tell a copy of the list.
    const auto listeners = listeners_;
    for (const auto& [id, listener] : listeners) listener(event);
}

std::vector<PulseConnection::Source> PulseConnection::sources() {
    return listAll(*this, pa_context_get_source_info_list, toSource);
}

// Fetches the whole list and compares names, so a failed query looks the same as a name that does
// not exist.
std::optional<PulseConnection::Source> PulseConnection::source(const std::string& name) {
    for (auto& s : sources())
        if (s.name == name) return s;
    return std::nullopt;
}

std::vector<PulseConnection::Sink> PulseConnection::sinks() {
    return listAll(*this, pa_context_get_sink_info_list, toSink);
}

std::optional<PulseConnection::Sink> PulseConnection::sink(const std::string& name) {
    for (auto& s : sinks())
        if (s.name == name) return s;
    return std::nullopt;
}

std::vector<PulseConnection::Client> PulseConnection::clients() {
    return listAll(*this, pa_context_get_client_info_list, toClient);
}

std::vector<PulseConnection::SinkInput> PulseConnection::sinkInputs() {
    return listAll(*this, pa_context_get_sink_input_info_list, toSinkInput);
}

} // namespace nembit
