// Whether a stored row is a money movement or an account balance; stored in
// `transactions.row_type` as "transaction" or "balance".
#pragma once

#include <string_view>

#include "records/enums.h"

namespace kz {

inline std::string_view row_type_text(RowType type) {
    return type == RowType::Balance ? "balance" : "transaction";
}

// Only the exact text "balance" is a balance row.
inline RowType row_type_of_text(std::string_view text) {
    return text == "balance" ? RowType::Balance : RowType::Transaction;
}

}  // namespace kz
