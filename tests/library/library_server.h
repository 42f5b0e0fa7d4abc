// A loopback plugin library for one test: catalogue_server.py serving a
// folder the test fills, with KVR_LIBRARY_URL pointing at it while it lives.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../temp_folder.h"
#include "store/read_with_parser.h"

// POSIX leaves this declaration to the program; it is handed to posix_spawn so that the child gets
// the same environment.
extern char** environ;

namespace kz::testing {

// The variable it sets belongs to the whole process, so objects with overlapping lives must end in
// reverse order of creation to restore it properly. Give each one a fresh state folder: a port
// file left there would be read as the new server's.
class LibraryServer {
public:
    // The script is given the site folder, but the port file and the request log are read from its
    // parent, the state folder.
    explicit LibraryServer(const std::filesystem::path& state) : state_(state), root_(state / "site") {
        std::filesystem::create_directories(root_ / "files");
        std::vector<std::string> args{"/usr/bin/python3", std::string(KZ_SOURCE_DIR) + "/tests/library/catalogue_server.py",
                                      root_.string()};
        // These pointers lead into the strings of args, so args must not change until the spawn
        // call returns. The list has to end with a null pointer.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            ADD_FAILURE() << "could not start the catalogue server";
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!std::filesystem::exists(state_ / "port") && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // If the file is missing the read leaves port_ at 0, which marks a server that did not
        // start.
        std::ifstream(state_ / "port") >> port_;
        if (port_ == 0) ADD_FAILURE() << "the catalogue server did not start";
        // Copied, because setenv may invalidate the pointer from getenv.
        if (const char* old = std::getenv("KVR_LIBRARY_URL")) saved_ = old;
        ::setenv("KVR_LIBRARY_URL", base().c_str(), 1);
    }
    ~LibraryServer() {
        if (saved_) {
            ::setenv("KVR_LIBRARY_URL", saved_->c_str(), 1);
        } else {
            ::unsetenv("KVR_LIBRARY_URL");
        }
        // The guard matters: kill with pid 0 would signal the test's own process group. Waiting
        // afterwards reaps the child.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // A copy would stop the same process and restore the variable a second time.
    LibraryServer(const LibraryServer&) = delete;
    LibraryServer& operator=(const LibraryServer&) = delete;

    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

    // Puts the file under files/ and its entry in the index, with the size
    // and digest of `body` unless the entry already gives them.
    void publish(const std::string& path, const std::string& body, nlohmann::ordered_json entry = {}) {
        write(root_ / "files" / path, body);
        // This also turns a default, null entry into an object before its members are looked up.
        entry["path"] = path;
        if (!entry.contains("kind")) entry["kind"] = path.find("parser") != std::string::npos ? "parser" : "rule";
        if (!entry.contains("name")) entry["name"] = path;
        if (!entry.contains("version")) entry["version"] = 1;
        if (!entry.contains("sha256")) entry["sha256"] = file_hash(body);
        if (!entry.contains("size")) entry["size"] = body.size();
        // Publishing a path again replaces its entry and moves it to the end of the index.
        std::erase_if(entries_, [&](const nlohmann::ordered_json& e) { return e.at("path") == path; });
        entries_.push_back(entry);
        write_index();
    }
    // Takes the entry as given: no file, no defaults, and an earlier entry with the same path
    // stays.
    void list(nlohmann::ordered_json entry) {
        entries_.push_back(std::move(entry));
        write_index();
    }
    // Serves any text as the index, even a malformed one, until the next publish or list writes it
    // anew.
    void write_index_text(const std::string& text) { write(root_ / "index.json", text); }

    // The request paths seen, as sent.
    std::vector<std::string> requests() const {
        std::vector<std::string> out;
        std::ifstream in(state_ / "requests.log");
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

private:
    void write_index() {
        nlohmann::ordered_json index{{"format", 1}, {"plugins", entries_}};
        write_index_text(index.dump());
    }
    // Binary mode keeps the bytes equal to those measured for size and digest. The stream closes
    // at the end of the statement, so the text is on disk on return.
    static void write(const std::filesystem::path& file, const std::string& text) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }

    std::filesystem::path state_;
    std::filesystem::path root_;
    pid_t pid_ = 0;
    int port_ = 0;
    std::optional<std::string> saved_;
    std::vector<nlohmann::ordered_json> entries_;
};

// A rule plugin that validates, different for each label.
inline std::string rule_text(const std::string& label) {
    return "name: " + label + "\nrules:\n  - {kind: expense, type: essential, category: C, match: {description: x}}\n";
}

}  // namespace kz::testing
