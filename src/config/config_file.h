// config.yaml: the e-mail accounts with their watched senders, and the
// settings. No password or token is ever kept here; the credential store holds
// them under names made of the account's and the sender's ids.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/enums.h"
#include "records/record.h"

namespace kz {

inline constexpr const char* kDefaultProviderId = "custom";

struct WatchedSender {
    std::string id;
    std::string address;  // an address, or "@domain" for every sender of a domain
    std::string institution;
    std::string subject_contains;
    bool has_file_password = false;
    std::optional<std::string> parser_plugin;
};

struct EmailAccount {
    std::string id;
    std::string provider_id = kDefaultProviderId;
    std::string label;
    std::string email;
    std::string imap_host;
    std::uint16_t imap_port = 0;
    std::string username;
    std::string mailbox;
    std::string save_path;
    bool enabled = false;
    std::vector<WatchedSender> senders;
    SignIn sign_in = SignIn::Password;
    std::string microsoft_client_id;
    // The name the account's statement files carry, kept from before a new
    // label so that they are still found; empty: the label names them.
    std::string file_label;
};

struct Settings {
    std::string plugins_dir;
    std::string database_path;
    bool auto_fetch_on_startup = false;
    std::string kvr_folder;
    bool auto_export_after_sync = false;
};

struct ConfigFile {
    std::vector<EmailAccount> accounts;
    Settings settings;
};

template <>
struct RecordTraits<WatchedSender> {
    static constexpr std::string_view name = "WatchedSender";
    static constexpr auto fields = std::make_tuple(
        field("id", &WatchedSender::id, kRequired), field("address", &WatchedSender::address, kRequired),
        field("institution", &WatchedSender::institution, kRequired),
        field("subjectContains", &WatchedSender::subject_contains),
        field("hasFilePassword", &WatchedSender::has_file_password),
        field("parserPlugin", &WatchedSender::parser_plugin));
};

template <>
struct RecordTraits<EmailAccount> {
    static constexpr std::string_view name = "EmailAccount";
    static constexpr auto fields = std::make_tuple(
        field("id", &EmailAccount::id, kRequired), field("providerId", &EmailAccount::provider_id),
        field("label", &EmailAccount::label, kRequired), field("email", &EmailAccount::email, kRequired),
        field("imapHost", &EmailAccount::imap_host, kRequired),
        field("imapPort", &EmailAccount::imap_port, kRequired),
        field("username", &EmailAccount::username, kRequired),
        field("mailbox", &EmailAccount::mailbox, kRequired),
        field("savePath", &EmailAccount::save_path, kRequired),
        field("enabled", &EmailAccount::enabled, kRequired),
        field("senders", &EmailAccount::senders, kRequired), field("signIn", &EmailAccount::sign_in),
        field("microsoftClientId", &EmailAccount::microsoft_client_id, kOmitWhenEmpty),
        field("fileLabel", &EmailAccount::file_label, kOmitWhenEmpty));
};

template <>
struct RecordTraits<Settings> {
    static constexpr std::string_view name = "Settings";
    static constexpr auto fields = std::make_tuple(
        field("pluginsDir", &Settings::plugins_dir), field("databasePath", &Settings::database_path),
        field("autoFetchOnStartup", &Settings::auto_fetch_on_startup),
        field("kvrFolder", &Settings::kvr_folder),
        field("autoExportAfterSync", &Settings::auto_export_after_sync));
};

template <>
struct RecordTraits<ConfigFile> {
    static constexpr std::string_view name = "ConfigFile";
    static constexpr auto fields =
        std::make_tuple(field("accounts", &ConfigFile::accounts), field("settings", &ConfigFile::settings));
};

}  // namespace kz
