// Bytes taken as UTF-8 text, with the decoder's message when they are not.
#pragma once

#include <string>
#include <string_view>

#include "app/error.h"

namespace kz {

// The bytes as text, or Invalid "invalid utf-8 sequence of {} bytes from index {}"
// (a bad sequence and how many of its bytes were read) or "incomplete utf-8
// byte sequence from index {}" (the bytes end inside a sequence).
Result<std::string_view> utf8_text(std::string_view bytes);

}  // namespace kz
