// One environment variable set for one test, and as it was afterwards. The
// zone is read again at both ends, so TZ takes effect at once.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace kz::testing {

class EnvironmentForTest {
public:
    EnvironmentForTest(const char* name, const char* value) : name_(name) {
        if (const char* now = std::getenv(name)) before_ = now;
        ::setenv(name, value, 1);
        ::tzset();
    }
    ~EnvironmentForTest() {
        if (before_) {
            ::setenv(name_.c_str(), before_->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
        ::tzset();
    }
    EnvironmentForTest(const EnvironmentForTest&) = delete;
    EnvironmentForTest& operator=(const EnvironmentForTest&) = delete;

private:
    std::string name_;
    std::optional<std::string> before_;
};

}  // namespace kz::testing
