// How an entry's stored name becomes its name as text. The ZIP format gives
// names in UTF-8 when the entry says so (general purpose flag bit 11) and in
// code page 437 otherwise; tools on Linux and macOS write UTF-8 without the
// flag, older Windows tools code page 437 without it. As unzip and Python
// read them, a name without the flag that is well-formed UTF-8 is taken as
// UTF-8, any other as code page 437.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kz {

inline constexpr std::uint16_t kZipFlagUtf8 = 0x0800;

// Whether the stored name is read in code page 437: it carries no UTF-8
// flag and is not well-formed UTF-8. Such a name may well be in another
// code page its writer's system used (cp850, cp866, Shift_JIS), which the
// archive does not say.
bool name_in_code_page_437(std::string_view stored, std::uint16_t flags);

// The stored name as UTF-8, with its leading "./" segments taken off (as
// bsdtar writes every name): "./manifest.yaml" is "manifest.yaml". Nothing
// else changes, so the text names the file the stored name names.
std::string entry_name_text(std::string_view stored, std::uint16_t flags);

// Each byte as the character code page 437 gives it, as UTF-8.
std::string code_page_437_text(std::string_view bytes);

}  // namespace kz
