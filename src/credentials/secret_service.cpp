// The credential store on the desktop's Secret Service, through libsecret.
// Entries carry the service and the user name as attributes; their label
// is "{user}.{service}", which is what a keyring manager shows.
#include <libsecret/secret.h>

#include <fmt/format.h>

#include "credentials/credential_store.h"

namespace kz {
namespace {

// The attribute names here must match those passed to the libsecret calls below. The flag leaves
// the schema name out of matching, so an entry is found by its service and username alone. The
// static object outlives every call that is given its address.
const SecretSchema* schema() {
    static const SecretSchema s = {
        "com.znt.kavero-automation.Credential",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SecretSchemaAttributeType(0)},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &s;
}

// Takes ownership of the error and frees it, so callers must not use it afterwards. The domain and
// the message are copied out first, because both are gone once it is cleared. Errors from D-Bus or
// GIO are reported as failed access to the store, others as a failure of the storage itself.
AppError failure(GError* error) {
    const bool no_session = error && (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR);
    const std::string message = error ? error->message : "unknown failure";
    g_clear_error(&error);
    if (no_session) return AppError::keyring(fmt::format("Couldn't access platform secure storage: {}", message));
    return AppError::keyring(fmt::format("Platform secure storage failure: {}", message));
}

class SecretServiceBackend final : public SecretBackend {
public:
    Result<std::optional<std::string>> read(std::string_view service, std::string_view user) override {
        // The views need not end in a null byte, which the C calls require, hence the copies.
        const std::string s(service), u(user);
        GError* error = nullptr;
        // The attributes are variadic name and value pairs, and the closing nullptr ends the list.
        gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "service", s.c_str(), "username",
                                                    u.c_str(), nullptr);
        if (error) return std::unexpected(failure(error));
        // With no error set, a null result means that no entry matched.
        if (!secret) return std::optional<std::string>{};
        std::string value(secret);
        // The returned buffer belongs to this method; it is released before validation so that
        // both outcomes below have freed it.
        secret_password_free(secret);
        if (!g_utf8_validate(value.data(), static_cast<gssize>(value.size()), nullptr)) {
            return std::unexpected(AppError::keyring("Data is not UTF-8 encoded"));
        }
        return std::optional<std::string>(std::move(value));
    }

    Result<void> write(std::string_view service, std::string_view user, std::string_view secret) override {
        const std::string s(service), u(user), value(secret);
        const std::string label = fmt::format("{}.{}", user, service);
        GError* error = nullptr;
        // Storing under attributes that already exist replaces that entry, so a changed password
        // leaves no duplicate.
        secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr,
                                   &error, "service", s.c_str(), "username", u.c_str(), nullptr);
        if (error) return std::unexpected(failure(error));
        return {};
    }

    Result<void> remove(std::string_view service, std::string_view user) override {
        const std::string s(service), u(user);
        GError* error = nullptr;
        // The boolean result is not used, since it is also false when nothing matched; only the
        // error marks a failure.
        secret_password_clear_sync(schema(), nullptr, &error, "service", s.c_str(), "username", u.c_str(), nullptr);
        if (error) return std::unexpected(failure(error));
        return {};  // nothing to clear is not a failure
    }
};

}  // namespace

// The caller owns the backend and must keep it alive as long as any Credentials built on it, which
// holds only a reference.
std::unique_ptr<SecretBackend> make_secret_service_backend() { return std::make_unique<SecretServiceBackend>(); }

}  // namespace kz
