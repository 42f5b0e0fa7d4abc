// Fixture access shared by the statement-reading tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace kz::testing {

inline std::filesystem::path reading_fixture(const std::string& name) {
    return std::filesystem::path(KZ_FIXTURES) / "reading" / name;
}

inline std::string fixture_bytes(const std::string& name) {
    std::ifstream in(reading_fixture(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Standard output of a command the test runs on its own fixtures.
inline std::string command_output(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

}  // namespace kz::testing
