// Runs the system's own zip tools (python3's zipfile, unzip) over archives we
// wrote, so the tests judge our output by an independent reader.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace kz::testing {

struct ToolRun {
    int status = -1;
    std::string output;
};

inline std::string shell_quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

inline ToolRun run_tool(const std::string& command) {
    ToolRun run;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// `script` runs with sys.argv[1:] = args.
inline ToolRun run_python(const std::string& script, const std::vector<std::string>& args = {}) {
    std::string command = "/usr/bin/python3 -c " + shell_quoted(script);
    for (const auto& a : args) command += " " + shell_quoted(a);
    return run_tool(command);
}

}  // namespace kz::testing
