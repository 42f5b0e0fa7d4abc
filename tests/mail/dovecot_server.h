// The test Dovecot of tests/mail/dovecot_fixture.py for gtest tests: the
// server named by KZ_TEST_DOVECOT (the JSON line the fixture printed, for a
// wrapper that started one), else one started on first use and stopped when
// the test process ends. Its CA becomes the trusted one (SSL_CERT_FILE).
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "config/config_file.h"
#include "mail/child_process.h"

namespace kz::testing {

inline std::string fixture_script(const char* name) { return std::string(KZ_SOURCE_DIR) + "/tests/mail/" + name; }

class DovecotServer {
public:
    std::string host;
    std::uint16_t port = 0;
    std::string ca_file;
    std::string other_ca_file;
    nlohmann::json description;

    std::string password(const std::string& user) const { return description["users"][user]; }
    std::string token(const std::string& user) const {
        for (const auto& [token, owner] : description["tokens"].items()) {
            if (owner == user) return token;
        }
        throw std::runtime_error("no token for " + user);
    }

    // UID -> flags of every message, read by a second client (imaplib).
    nlohmann::json flags(const std::string& user, const std::string& mailbox) const {
        ChildProcess reader({"python3", fixture_script("dovecot_fixture.py"), "--flags", description.dump(), user,
                             mailbox});
        return nlohmann::json::parse(reader.read_line());
    }

    // Trusts `file` alone for the connections made from now on.
    static void trust(const std::string& file) { ::setenv("SSL_CERT_FILE", file.c_str(), 1); }
};

inline const DovecotServer& test_dovecot() {
    static std::unique_ptr<ChildProcess> process;
    static const DovecotServer server = [] {
        std::string line;
        if (const char* given = std::getenv("KZ_TEST_DOVECOT"); given && *given) {
            line = given;
        } else {
            process = std::make_unique<ChildProcess>(
                std::vector<std::string>{"python3", fixture_script("dovecot_fixture.py")});
            line = process->read_line();
        }
        DovecotServer s;
        s.description = nlohmann::json::parse(line);
        s.host = s.description["host"];
        s.port = s.description["port"];
        s.ca_file = s.description["caFile"];
        s.other_ca_file = s.description["otherCaFile"];
        return s;
    }();
    DovecotServer::trust(server.ca_file);
    return server;
}

// An account "acc" labelled Personal on the test Dovecot's user kz.
inline EmailAccount dovecot_account(const std::string& mailbox, const std::string& save_path,
                                    std::vector<WatchedSender> senders) {
    const auto& server = test_dovecot();
    EmailAccount a;
    a.id = "acc";
    a.label = "Personal";
    a.email = "kz@example.org";
    a.imap_host = server.host;
    a.imap_port = server.port;
    a.username = "kz";
    a.mailbox = mailbox;
    a.save_path = save_path;
    a.senders = std::move(senders);
    return a;
}

}  // namespace kz::testing
