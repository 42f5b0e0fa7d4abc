// Every message of one UID FETCH collected in a list, for tests that look
// at a few small messages together.
#pragma once

#include <span>
#include <vector>

#include "mail/imap_session.h"

namespace kz::testing {

inline Result<std::vector<FetchedMessage>> fetch_all(ImapSession& session, std::span<const std::uint32_t> uids) {
    std::vector<FetchedMessage> out;
    TRY(session.uid_fetch(uids, [&](FetchedMessage& m) -> Result<void> {
        out.push_back(std::move(m));
        return {};
    }));
    return out;
}

}  // namespace kz::testing
