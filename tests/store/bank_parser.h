// A parser plugin for the Example Bank PDF fixtures of the reading tests.
#pragma once

namespace kz::testing {

inline constexpr const char* kBankParser = R"(name: Bank
fileTypes: [pdf]
dateFormats: ['%d/%m/%Y']
pdf:
  start: '^\d\d/\d\d/\d{4}\s'
  pattern: '^(?P<date>\S+) (?P<description>.+?) (?P<amount>-?[\d,]+\.\d\d) (?P<balance>[\d,]+\.\d\d)$'
)";

}  // namespace kz::testing
