#include "config/account_commands.h"

#include <openssl/rand.h>

#include <fmt/format.h>

#include <algorithm>

#include "app/format_characters.h"
#include "app/private_folders.h"
#include "app/typed_path.h"
#include "app/unicode_text.h"
#include "library/plugin_files.h"
#include "mail/statement_files.h"
#include "config/settings_commands.h"

namespace kz {

namespace fs = std::filesystem;

std::string new_uuid() {
    unsigned char b[16];
    if (RAND_bytes(b, sizeof b) != 1) throw std::runtime_error("no random bytes");
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    std::string out;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += fmt::format("{:02x}", b[i]);
    }
    return out;
}

std::vector<EmailAccount> copy_accounts(Store& store) { return store.lock()->config.accounts; }

std::string default_statements_folder(Store& store) {
    return (store.lock()->config_path.parent_path() / "Statements").string();
}

namespace {

Result<void> require_text(const std::string& value, const char* display) {
    if (is_blank(value)) return std::unexpected(AppError::invalid("{} is required", display));
    return {};
}

EmailAccount* find_account(StoreData& data, std::string_view id) {
    for (auto& a : data.config.accounts) {
        if (a.id == id) return &a;
    }
    return nullptr;
}

// The name the account's statement files carry after an edit. A new label
// for an account whose files carry the old one keeps the old one for its
// files: they are found by that name, so they stay on the Statements page
// and are not fetched again under the new one. Renaming the files instead
// could be stopped half done, and could meet another account's files where
// two accounts share a folder; this way the edit is the one write of
// config.yaml.
std::string file_label_after_edit(const EmailAccount& stored, const EmailAccount& edited) {
    if (!stored.file_label.empty()) return stored.file_label;
    EmailAccount before = edited;  // the edited folder and the stored senders, named as before
    before.label = stored.label;
    before.email = stored.email;
    before.file_label.clear();
    EmailAccount after = before;
    after.label = edited.label;
    after.email = edited.email;
    const bool renamed = std::any_of(edited.senders.begin(), edited.senders.end(), [&](const WatchedSender& s) {
        return statement_file_prefix(before, s) != statement_file_prefix(after, s);
    });
    if (!renamed || !has_statement_files(before)) return {};
    return std::string(trim_white_space(file_label_of(stored)));
}

}  // namespace

Result<EmailAccount> save_email_account(Store& store, Credentials& credentials, SaveAccountRequest request) {
    EmailAccount& account = request.account;
    TRY(require_text(account.label, "Label"));
    TRY(require_text(account.email, "Email"));
    TRY(require_text(account.imap_host, "IMAP host"));
    TRY(require_text(account.username, "Username"));
    TRY(require_text(account.mailbox, "Mailbox"));
    TRY(require_text(account.save_path, "Save path"));
    if (account.imap_port == 0) return std::unexpected(AppError::invalid("IMAP port is required"));
    std::optional<std::string> password = std::move(request.password);
    if (password && password->empty()) password.reset();

    auto locked = store.lock();
    const EmailAccount* stored = find_account(locked.data, account.id);
    const bool is_new = stored == nullptr;
    if (stored) {
        account.senders = stored->senders;
        account.file_label = file_label_after_edit(*stored, account);
    } else {
        account.file_label.clear();
        if (!password) {
            return std::unexpected(AppError::invalid(account.sign_in == SignIn::Microsoft
                                                         ? "Sign in with Microsoft first"
                                                         : "Password is required for a new account"));
        }
        account.id = new_uuid();
        account.senders.clear();
    }
    std::error_code ec;
    const std::string save_path = TRY(typed_path(trim_unicode(account.save_path), "save path"));
    if (save_path != trim_unicode(account.save_path)) account.save_path = save_path;
    create_private_directories(save_path, ec);
    if (ec) return std::unexpected(AppError::invalid("Cannot use save path: {}: {}", save_path, ec.message()));
    if (password) TRY(credentials.set_account_password(account.id, *password));
    if (auto saved = upsert_account(locked.data, account); !saved) {
        if (is_new) {
            // A new account that could not be saved is taken back, with its
            // secret: nothing would ever delete a secret of an unknown account.
            auto& list = locked->config.accounts;
            list.erase(std::remove_if(list.begin(), list.end(), [&](const EmailAccount& a) { return a.id == account.id; }),
                       list.end());
            (void)credentials.delete_secret(imap_secret_name(account.id));
        }
        return std::unexpected(saved.error());
    }
    return account;
}

Result<void> remove_email_account(Store& store, Credentials& credentials, const std::string& id) {
    auto locked = store.lock();
    auto& accounts = locked->config.accounts;
    const auto found = std::find_if(accounts.begin(), accounts.end(), [&](const EmailAccount& a) { return a.id == id; });
    if (found == accounts.end()) {
        TRY(remove_account(locked.data, id));  // rewrites config.yaml unchanged
        return {};
    }
    const auto position = found - accounts.begin();
    const EmailAccount account = *found;
    // config.yaml first: were the secrets deleted and the save then failed,
    // the account would stay without its passwords. A failed save puts the
    // account back in memory too, so both still agree.
    if (auto saved = remove_account(locked.data, id); !saved) {
        accounts.insert(accounts.begin() + position, account);
        return std::unexpected(saved.error());
    }
    // Every secret is tried, so a failure leaves as few behind as it can.
    std::optional<AppError> failed;
    const auto remember = [&failed](Result<void> deleted) {
        if (!deleted && !failed) failed = deleted.error();
    };
    remember(credentials.delete_secret(imap_secret_name(account.id)));
    for (const auto& sender : account.senders) remember(credentials.delete_statement_password(account.id, sender.id));
    if (failed) return std::unexpected(*failed);
    return {};
}

namespace {

// White space and format characters (U+200B, U+FEFF, U+00AD, the direction
// marks): a pasted address carries them unseen, and an address holding one
// never matches a message's sender.
bool is_invisible(char32_t c) { return is_white_space(c) || is_format_character(c); }

// A refused character as the message shows it: the plain blank and the
// visible ones as themselves; ASCII controls as "\x0d" and the other white
// space and format characters as "U+00A0", which would otherwise look like a
// blank or nothing.
std::string shown_character(char32_t c, std::string_view bytes) {
    if (c < 0x20 || c == 0x7F) return fmt::format("\\x{:02x}", static_cast<unsigned>(c));
    if (c != ' ' && is_invisible(c)) return fmt::format("U+{:04X}", static_cast<unsigned>(c));
    return std::string(bytes);
}

// The address without white space or format characters at either end, as
// they come with a pasted address.
std::string trimmed_address(std::string_view raw) {
    std::size_t begin = raw.size();
    std::size_t end = 0;
    for (std::size_t i = 0; i < raw.size();) {
        const auto [c, length] = decode_at(raw, i);
        if (!is_invisible(c)) {
            begin = std::min(begin, i);
            end = i + length;
        }
        i += length;
    }
    return begin < end ? std::string(raw.substr(begin, end - begin)) : std::string();
}

bool same_address(std::string_view a, std::string_view b) { return ascii_iequals(a, b); }

}  // namespace

Result<std::string> checked_sender_address(std::string_view raw) {
    const std::string address = trimmed_address(raw);
    if (address.empty()) return std::unexpected(AppError::invalid("Sender address is required"));
    constexpr std::string_view kExample = "statements@bank.example";
    constexpr std::string_view kDomain = "@bank.example";
    for (std::size_t i = 0; i < address.size();) {
        const auto [c, length] = decode_at(address, i);
        const bool forbidden = c < 0x20 || c == 0x7F || is_invisible(c) ||
                               (c < 0x80 && std::string_view(",;<>[]()\"").find(static_cast<char>(c)) != std::string_view::npos);
        if (forbidden) {
            return std::unexpected(AppError::invalid(
                "The sender address has a character that can't be in an email address: '{}'. Use {} or {}.",
                shown_character(c, address.substr(i, length)), kExample, kDomain));
        }
        i += length;
    }
    const auto at = address.find('@');
    if (at == std::string::npos) {
        return std::unexpected(AppError::invalid("The sender needs an @: a full address ({}) or a domain ({}).",
                                                 kExample, kDomain));
    }
    const std::string_view domain = std::string_view(address).substr(at + 1);
    if (domain.empty() || domain.find('@') != std::string_view::npos || domain.front() == '.' || domain.back() == '.') {
        return std::unexpected(AppError::invalid("'{}' doesn't look like an address or @domain.", address));
    }
    return address;
}

Result<WatchedSender> save_watched_sender(Store& store, Credentials& credentials, const std::string& account_id,
                                          WatchedSender sender, std::optional<std::string> file_password) {
    sender.address = TRY(checked_sender_address(sender.address));
    if (sender.parser_plugin) {
        const std::string name = trim_unicode(*sender.parser_plugin);
        if (name.empty()) {
            sender.parser_plugin.reset();
        } else {
            TRY(check_plugin_file_name(name));
            if (plugin_kind_of_file(name) != PluginKind::Parser) {
                return std::unexpected(AppError::invalid("{} isn't a parser plugin", name));
            }
            sender.parser_plugin = name;
        }
    }

    auto locked = store.lock();
    const EmailAccount* stored = find_account(locked.data, account_id);
    if (!stored) return std::unexpected(AppError::invalid("Email account not found"));
    EmailAccount account = *stored;
    auto existing = std::find_if(account.senders.begin(), account.senders.end(),
                                 [&](const WatchedSender& s) { return s.id == sender.id; });
    if (existing == account.senders.end()) sender.id = new_uuid();
    for (const auto& other : account.senders) {
        if (other.id != sender.id && same_address(other.address, sender.address)) {
            return std::unexpected(AppError::invalid("{} is already watched on this account", sender.address));
        }
    }
    if (file_password && !file_password->empty()) {
        TRY(credentials.set_secret(statement_secret_name(account.id, sender.id), *file_password));
        sender.has_file_password = true;
    } else if (!sender.has_file_password) {
        TRY(credentials.delete_statement_password(account.id, sender.id));
    }
    if (existing != account.senders.end()) {
        *existing = sender;
    } else {
        account.senders.push_back(sender);
    }
    TRY(upsert_account(locked.data, std::move(account)));
    return sender;
}

Result<void> remove_watched_sender(Store& store, Credentials& credentials, const std::string& account_id,
                                   const std::string& sender_id) {
    auto locked = store.lock();
    const EmailAccount* stored = find_account(locked.data, account_id);
    if (!stored) return {};
    EmailAccount account = *stored;
    std::erase_if(account.senders, [&](const WatchedSender& s) { return s.id == sender_id; });
    TRY(credentials.delete_statement_password(account.id, sender_id));
    return upsert_account(locked.data, std::move(account));
}

}  // namespace kz
