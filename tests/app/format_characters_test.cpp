/*
 * Checks is_format_character on code points inside and outside category Cf under three locale
 * names, then puts the process's locale back.
 */
#include "app/format_characters.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace kz {
namespace {

// The category comes from the Unicode data, the same in every locale.
TEST(FormatCharacters, GeneralCategoryCfInEveryLocale) {
    const char32_t format[] = {0x00AD, 0x0600, 0x061C, 0x070F, 0x180E, 0x200B, 0x200C, 0x200D, 0x200E, 0x200F,
                               0x202A, 0x202E, 0x2060, 0x2064, 0x2066, 0x2069, 0xFEFF, 0xFFF9, 0x110BD, 0xE0001};
    // U+200A sits right below U+200B of the list above, so a range that starts one too early
    // shows.
    const char32_t other[] = {'a', '@', ' ', 0x00A0, 0x200A, 0x2028, 0x0301, 0x00E9, 0x0130, 0xFFFD, 0x1F600};
    // Copied into a string, since a later setlocale may overwrite the text behind the returned
    // pointer.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    for (const char* locale : {"C", "tr_TR.UTF-8", "de_DE.UTF-8"}) {
        std::setlocale(LC_ALL, locale);
        for (char32_t c : format) EXPECT_TRUE(is_format_character(c)) << locale << " " << std::hex << unsigned(c);
        for (char32_t c : other) EXPECT_FALSE(is_format_character(c)) << locale << " " << std::hex << unsigned(c);
    }
    std::setlocale(LC_ALL, before.c_str());
}

}  // namespace
}  // namespace kz
