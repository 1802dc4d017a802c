#include "platform/secrets/LibsecretBackend.h"

#include <libsecret/secret.h>

#include <atomic>

namespace nembit {

namespace {

// With no flags set, the schema's name is matched too, so changing it would hide items already
// stored.
const SecretSchema* schema() {
    static const SecretSchema s = {
        "com.nembit.app.credentials",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &s;
}

constexpr const char* kProbeName = "nembit.keychain.probe";

// Owns a GError and frees it; the message is never logged, as it may quote a value.
struct ErrorHolder {
    // GLib expects this to be null before a call, so each call gets its own holder.
    GError* error = nullptr;
    ~ErrorHolder() {
        if (error) g_error_free(error);
    }
    explicit operator bool() const { return error != nullptr; }
};

struct Cancellable {
    GCancellable* cancellable = g_cancellable_new();
    Cancellable() = default;
    Cancellable(const Cancellable&) = delete;
    Cancellable& operator=(const Cancellable&) = delete;
    ~Cancellable() { g_object_unref(cancellable); }
    GCancellable* get() const { return cancellable; }
};

struct Answer {
    GAsyncResult* result = nullptr;
};

void onAnswer(GObject*, GAsyncResult* result, gpointer data) {
    static_cast<Answer*>(data)->result = G_ASYNC_RESULT(g_object_ref(result));
}

gboolean onGiveUp(gpointer data) {
    *static_cast<bool*>(data) = true;
    return G_SOURCE_REMOVE;
}

// Runs one call of the keyring on a context of its own, `start` being given the callback and its data, and
// returns its result: none when it was stopped and its answer did not come within the bound. A prompt dismissed
// while it is up can lose its answer inside libsecret, whose own wait would then never end.
template <typename Start>
GAsyncResult* answerOf(Start start, GCancellable* cancellable, const std::stop_token& stop) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    auto* answer = new Answer;
    start(onAnswer, answer);
    std::atomic<bool> stopped{false};
    bool gaveUp = false;
    GSource* bound = nullptr;
    {
        const std::stop_callback wake(stop, [&stopped, context] {
            stopped = true;
            g_main_context_wakeup(context);
        });
        while (!answer->result && !gaveUp) {
            // Cancelled here, on the call's own context, where libsecret answers it by dismissing the prompt.
            if (stopped && !bound) {
                g_cancellable_cancel(cancellable);
                bound = g_timeout_source_new(static_cast<guint>(LibsecretBackend::answerAfterStop.count()));
                g_source_set_callback(bound, onGiveUp, &gaveUp, nullptr);
                g_source_attach(bound, context);
            }
            g_main_context_iteration(context, TRUE);
        }
    }
    if (bound) {
        g_source_destroy(bound);
        g_source_unref(bound);
    }
    if (!answer->result) {
        // Still pending on the context, which keeps it and its answer: both are left to it, never freed under it.
        g_main_context_pop_thread_default(context);
        return nullptr;
    }
    GAsyncResult* result = answer->result;
    delete answer;
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return result;
}

} // namespace

bool LibsecretBackend::probe() {
    ErrorHolder err;
    SecretValue* value = secret_password_lookup_binary_sync(schema(), nullptr, &err.error, "service",
                                                            serviceName.data(), "account", kProbeName, nullptr);
    if (value) secret_value_unref(value);
    // Found and not found both mean the keyring answered; an error means no Secret Service.
    return !err;
}

std::optional<std::string> LibsecretBackend::read(std::string_view name) {
    return lookup(name, true, {}).bytes;
}

SecretBackend::Lookup LibsecretBackend::lookup(std::string_view name, bool mayAsk, std::stop_token stop) {
    const std::string account(name);
    GHashTable* attributes =
        secret_attributes_build(schema(), "service", serviceName.data(), "account", account.c_str(), nullptr);
    const Cancellable cancellable;
    ErrorHolder err;
    GList* items = nullptr;
    // A search, unlike a password lookup, returns the items it could not unlock, so a dismissed prompt is told
    // from a missing item.
    const auto flags =
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS | (mayAsk ? SECRET_SEARCH_UNLOCK : 0));
    GAsyncResult* result = answerOf(
        [&](GAsyncReadyCallback done, gpointer data) {
            secret_service_search(nullptr, schema(), attributes, flags, cancellable.get(), done, data);
        },
        cancellable.get(), stop);
    g_hash_table_unref(attributes);
    if (result) {
        items = secret_service_search_finish(nullptr, result, &err.error);
        g_object_unref(result);
    }
    // Stopped with no answer: the prompt is dismissed, and the item stays unknown.
    Lookup found{err || !result ? Found::unknown : Found::absent, std::nullopt};
    for (GList* at = items; at; at = at->next) {
        auto* item = static_cast<SecretItem*>(at->data);
        SecretValue* value = secret_item_get_secret(item);
        if (value) {
            gsize length = 0;
            const gchar* bytes = secret_value_get(value, &length);
            if (bytes && found.found != Found::present) found = {Found::present, std::string(bytes, length)};
            secret_value_unref(value);
        } else if (found.found == Found::absent && secret_item_get_locked(item)) {
            found.found = Found::unknown;
        }
    }
    g_list_free_full(items, g_object_unref);
    return found;
}

// The empty stop token can never ask for a stop, and a declined prompt counts as false like any
// failure.
bool LibsecretBackend::write(std::string_view name, std::string_view bytes) {
    return store(name, bytes, {}) == Written::stored;
}

SecretBackend::Written LibsecretBackend::store(std::string_view name, std::string_view bytes, std::stop_token stop) {
    const std::string account(name);
    SecretValue* value = secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "text/plain");
    const Cancellable cancellable;
    ErrorHolder err;
    // A stop dismisses the keyring's prompt, which ends the wait for it.
    GAsyncResult* result = answerOf(
        [&](GAsyncReadyCallback done, gpointer data) {
            secret_password_store_binary(schema(), SECRET_COLLECTION_DEFAULT, account.c_str(), value,
                                         cancellable.get(), done, data, "service", serviceName.data(), "account",
                                         account.c_str(), nullptr);
        },
        cancellable.get(), stop);
    secret_value_unref(value);
    // Stopped, and its answer lost: the prompt was dismissed.
    if (!result) return Written::declined;
    const gboolean stored = secret_password_store_finish(result, &err.error);
    g_object_unref(result);
    if (stored && !err) return Written::stored;
    // What a dismissed unlock prompt ends in, or one that was still waiting when stopped.
    const bool declined = err && (g_error_matches(err.error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED) ||
                                  g_error_matches(err.error, G_IO_ERROR, G_IO_ERROR_CANCELLED));
    return declined ? Written::declined : Written::failed;
}

SecretBackend::Status LibsecretBackend::remove(std::string_view name) {
    const std::string account(name);
    ErrorHolder err;
    const gboolean removed = secret_password_clear_sync(schema(), nullptr, &err.error, "service",
                                                        serviceName.data(), "account", account.c_str(), nullptr);
    // The clear call returns FALSE both on an error and when nothing matched, so the error is
    // looked at first.
    if (err) return Status::failure;
    return removed ? Status::success : Status::notFound;
}

} // namespace nembit
