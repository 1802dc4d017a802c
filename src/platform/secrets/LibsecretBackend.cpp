#include "platform/secrets/LibsecretBackend.h"

#include <libsecret/secret.h>

namespace nembit {

namespace {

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
    GError* error = nullptr;
    ~ErrorHolder() {
        if (error) g_error_free(error);
    }
    explicit operator bool() const { return error != nullptr; }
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
    const std::string account(name);
    ErrorHolder err;
    SecretValue* value = secret_password_lookup_binary_sync(schema(), nullptr, &err.error, "service",
                                                            serviceName.data(), "account", account.c_str(), nullptr);
    if (!value) return std::nullopt;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::optional<std::string> out;
    if (bytes) out = std::string(bytes, length);
    secret_value_unref(value);
    return out;
}

bool LibsecretBackend::write(std::string_view name, std::string_view bytes) {
    const std::string account(name);
    SecretValue* value = secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "text/plain");
    ErrorHolder err;
    const gboolean stored =
        secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, account.c_str(), value, nullptr,
                                          &err.error, "service", serviceName.data(), "account", account.c_str(),
                                          nullptr);
    secret_value_unref(value);
    return stored && !err;
}

SecretBackend::Status LibsecretBackend::remove(std::string_view name) {
    const std::string account(name);
    ErrorHolder err;
    const gboolean removed = secret_password_clear_sync(schema(), nullptr, &err.error, "service",
                                                        serviceName.data(), "account", account.c_str(), nullptr);
    if (err) return Status::failure;
    return removed ? Status::success : Status::notFound;
}

} // namespace nembit
