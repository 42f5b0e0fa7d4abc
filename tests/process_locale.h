// Tests that run once under each locale a user may have: the window's set-up
// takes the whole C locale from the environment (setlocale(LC_ALL, "")), so
// case, numbers and dates must come out the same under Turkish (dotless i),
// German (decimal comma) and C.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace kz::testing {

inline constexpr const char* kUserLocales[] = {"tr_TR.UTF-8", "de_DE.UTF-8", "C"};

// Sets the locale named by the test's parameter and puts the earlier one back
// afterwards; a locale the system lacks skips the test, saying which.
class InUserLocale : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        before_ = std::setlocale(LC_ALL, nullptr);
        if (!std::setlocale(LC_ALL, GetParam()))
            GTEST_SKIP() << "locale " << GetParam() << " is not installed here; scripts/setup generates it";
    }
    void TearDown() override { std::setlocale(LC_ALL, before_.c_str()); }

private:
    std::string before_;
};

// The parameter's name as a test name: "tr_TR_UTF_8".
inline std::string locale_test_name(const ::testing::TestParamInfo<const char*>& info) {
    std::string name = info.param;
    for (char& c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) c = '_';
    }
    return name;
}

}  // namespace kz::testing

// Runs the suite's tests under every locale of kUserLocales.
#define KZ_IN_EVERY_USER_LOCALE(suite) \
    INSTANTIATE_TEST_SUITE_P(Locales, suite, ::testing::ValuesIn(::kz::testing::kUserLocales), \
                             ::kz::testing::locale_test_name)
