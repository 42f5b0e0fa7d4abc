// A fresh folder per test, removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace kz::testing {

class TempFolder {
public:
    TempFolder() {
        // Set only while a test is running, so a TempFolder has to be created inside one.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::filesystem::temp_directory_path() /
                ("kz-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        // Destructors are noexcept by default, so a throwing remove_all would end the whole test
        // program; the error is dropped instead.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    // An absolute rel replaces the folder altogether, as std::filesystem joins paths.
    std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }

    void write(const std::filesystem::path& rel, const std::string& text) const {
        // Writing "a/b.txt" first makes folder a; for a bare name the parent is the folder itself,
        // which already exists.
        std::filesystem::create_directories((path_ / rel).parent_path());
        std::ofstream(path_ / rel, std::ios::binary) << text;
    }
    std::string read(const std::filesystem::path& rel) const {
        std::ifstream in(path_ / rel, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    std::filesystem::path path_;
};

}  // namespace kz::testing
