// Account balances listed in a statement, made into balance rows after the
// transactions.
#pragma once

#include "reading/parse_output.h"
#include "reading/parser_validation.h"
#include "reading/statement_document.h"

namespace kz {

// Appends the balance rows, unmatched lines and the warning of the plugin's
// `balances` section to `out`.
void append_balance_rows(const LoadedParserPlugin& plugin, const StatementDocument& document, ParseOutput& out);

}  // namespace kz
