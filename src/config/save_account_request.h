// The argument of save_account: the account as the form holds it and the
// secret to save with it (an IMAP password or a Microsoft refresh token).
#pragma once

#include <optional>
#include <string>

#include "config/config_file.h"

namespace kz {

struct SaveAccountRequest {
    EmailAccount account;
    std::optional<std::string> password;
};

template <>
struct RecordTraits<SaveAccountRequest> {
    static constexpr std::string_view name = "SaveAccountRequest";
    static constexpr auto fields = std::make_tuple(field("account", &SaveAccountRequest::account, kRequired),
                                                   field("password", &SaveAccountRequest::password));
};

}  // namespace kz
