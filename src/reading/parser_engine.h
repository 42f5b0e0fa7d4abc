// The parser engine: one checked plugin applied to one statement as read.
// It never fails; what it cannot use becomes an unmatched line or a warning,
// and the caller decides what an output without rows means.
#pragma once

#include <optional>
#include <string>

#include "reading/parse_output.h"
#include "reading/parser_validation.h"
#include "reading/statement_document.h"

namespace kz {

ParseOutput run_parser_plugin(const LoadedParserPlugin& plugin, const StatementDocument& document);

// The first match's group 1 when it took part, else the whole match; white
// space collapsed. Used for fields and the opening balance.
std::optional<std::string> find_field_value(const Pattern& pattern, std::string_view text);

}  // namespace kz
