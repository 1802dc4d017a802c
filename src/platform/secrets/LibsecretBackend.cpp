/*
 * Keeps secrets in the desktop keyring through libsecret's blocking calls. Each item is found by
 * the schema plus two attributes, the service name and the account, so reading, storing and
 * removing must pass the same pair. Errors land in an ErrorHolder and leave as a plain result
 * value.
 */
#include "platform/secrets/LibsecretBackend.h"

#include <libsecret/secret.h>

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
    // A string_view need not end in a null byte, which the C call relies on.
    const std::string account(name);
    ErrorHolder err;
    SecretValue* value = secret_password_lookup_binary_sync(schema(), nullptr, &err.error, "service",
                                                            serviceName.data(), "account", account.c_str(), nullptr);
    // A missing item and a failed lookup look the same to the caller.
    if (!value) return std::nullopt;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::optional<std::string> out;
    // Copied by length, so a zero byte inside the secret does not cut it short.
    if (bytes) out = std::string(bytes, length);
    secret_value_unref(value);
    return out;
}

// The empty stop token can never ask for a stop, and a declined prompt counts as false like any
// failure.
bool LibsecretBackend::write(std::string_view name, std::string_view bytes) {
    return store(name, bytes, {}) == Written::stored;
}

SecretBackend::Written LibsecretBackend::store(std::string_view name, std::string_view bytes, std::stop_token stop) {
    const std::string account(name);
    SecretValue* value = secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "text/plain");
    // Made before the stop callback that uses it, so it outlives the callback. If the stop was
    // requested earlier, the callback runs at once and the store begins already cancelled.
    const Cancellable cancellable;
    ErrorHolder err;
    gboolean stored = FALSE;
    {
        // A stop dismisses the keyring's prompt, which ends the wait for it.
        const std::stop_callback cancel(stop, [&cancellable] { g_cancellable_cancel(cancellable.get()); });
        stored = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, account.c_str(), value,
                                                   cancellable.get(), &err.error, "service", serviceName.data(),
                                                   "account", account.c_str(), nullptr);
    }
    secret_value_unref(value);
    // A finished store wins over a stop that comes late.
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
