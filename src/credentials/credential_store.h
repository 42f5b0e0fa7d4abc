// Secrets (IMAP passwords, Microsoft refresh tokens, statement-file passwords)
// live only in the system's credential store, addressed by a service and a
// user name: "imap:{account}" and "statement:{account}:{sender}". Everything
// is written under the current service; an older service is still read, and
// cleared on deletion.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/error.h"
#include "config/config_file.h"

namespace kz {

inline constexpr const char* kSecretService = "kavero-automation";
inline constexpr const char* kLegacySecretService = "kvr-automation";

// One entry store: reading tells a missing entry (none) apart from failures;
// removing a missing entry succeeds.
class SecretBackend {
public:
    virtual ~SecretBackend() = default;
    virtual Result<std::optional<std::string>> read(std::string_view service, std::string_view user) = 0;
    virtual Result<void> write(std::string_view service, std::string_view user, std::string_view secret) = 0;
    virtual Result<void> remove(std::string_view service, std::string_view user) = 0;
};

// The Secret Service of the desktop session (gnome-keyring, KWallet, ...).
std::unique_ptr<SecretBackend> make_secret_service_backend();

std::string imap_secret_name(std::string_view account_id);
std::string statement_secret_name(std::string_view account_id, std::string_view sender_id);

class Credentials {
public:
    explicit Credentials(SecretBackend& backend) : backend_(backend) {}

    Result<std::optional<std::string>> read_secret_entry(std::string_view service, std::string_view user);
    Result<std::optional<std::string>> get_secret(std::string_view user);
    Result<void> set_secret(std::string_view user, std::string_view secret);
    Result<void> delete_secret(std::string_view user);

    Result<std::optional<std::string>> get_statement_password(std::string_view account_id,
                                                              std::string_view sender_id);
    Result<void> delete_statement_password(std::string_view account_id, std::string_view sender_id);
    Result<void> set_account_password(std::string_view account_id, std::string_view secret);

    // Pairs (user name, secret) of every stored secret of the accounts, for backups.
    Result<std::vector<std::pair<std::string, std::string>>> collect_stored_passwords(
        const std::vector<EmailAccount>& accounts);

private:
    SecretBackend& backend_;
};

// The limits every entry is held to, whatever the system's store allows, so
// that what is saved here can be restored on any system.
Result<void> check_entry_limits(std::string_view service, std::string_view user,
                                std::optional<std::string_view> secret = std::nullopt);

}  // namespace kz
