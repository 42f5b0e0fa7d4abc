// The scripted IMAP server of tests/mail/scripted_imap_peer.py in one mode,
// trusted for the connections made from now on.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "mail/child_process.h"
#include "mail/dovecot_server.h"
#include "mail/imap_session.h"

namespace kz::testing {

class ScriptedPeer {
public:
    explicit ScriptedPeer(const std::string& mode)
        : process_({"python3", fixture_script("scripted_imap_peer.py"), mode}) {
        const auto hello = nlohmann::json::parse(process_.read_line());
        port = hello["port"];
        DovecotServer::trust(hello["caFile"]);
    }
    // The lines the client sent on the connection that ended last.
    nlohmann::json received() { return ended()["received"]; }
    // The same as {"received": lines, "connection": n}, n counting the
    // connections in the order they came from 0.
    nlohmann::json ended() { return nlohmann::json::parse(process_.read_line()); }
    // Stops the peer: the connections it took in all; -1 when it did not say.
    int accepted() {
        process_.close_input();
        for (std::string line; !(line = process_.read_line()).empty();) {
            const auto said = nlohmann::json::parse(line, nullptr, false);
            if (said.contains("accepted")) return said["accepted"];
        }
        return -1;
    }

    ImapTarget target(std::string password = "secret", std::string mailbox = "INBOX") const {
        return ImapTarget{LoginSecret::password(std::move(password)), "localhost", "kz", std::move(mailbox), port};
    }

    std::uint16_t port = 0;

private:
    ChildProcess process_;
};

}  // namespace kz::testing
