// python3's csv module as a second reader of Kavero's table files.
#pragma once

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kz::testing {

// Every non-empty record of each file (a leading byte-order mark skipped),
// or a JSON string holding python's error.
inline std::vector<nlohmann::json> python_csv_records(const std::vector<std::filesystem::path>& files) {
    std::string command =
        "/usr/bin/python3 -c '\n"
        "import csv, json, sys\n"
        "for name in sys.argv[1:]:\n"
        "    try:\n"
        "        with open(name, newline=\"\", encoding=\"utf-8-sig\") as f:\n"
        "            print(json.dumps([r for r in csv.reader(f) if r]))\n"
        "    except Exception as e:\n"
        "        print(json.dumps(str(e)))\n"
        "'";
    for (const auto& f : files) command += " '" + f.string() + "'";
    std::vector<nlohmann::json> out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    std::string text;
    char buffer[65536];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
    ::pclose(pipe);
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        out.push_back(nlohmann::json::parse(text.substr(start, end - start)));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

}  // namespace kz::testing
