// The loopback HTTPS fake (https_fake.py) run for one test: started in the
// constructor, its CA trusted through SSL_CERT_FILE while it lives, stopped
// by its process id in the destructor.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves the declaration of environ to the program. Passing it on gives the child this
// process's environment.
extern char** environ;

namespace kz::testing {

class LoopbackHttps {
public:
    struct Options {
        bool plain = false;
        std::string cert_name = "localhost";
        bool trust = true;  // put its CA into SSL_CERT_FILE
    };

    // A separate constructor, because compilers reject Options{} as a default argument here: the
    // member defaults of a nested struct count only once the outer class is complete.
    explicit LoopbackHttps(const std::filesystem::path& state_dir) : LoopbackHttps(state_dir, Options{}) {}
    LoopbackHttps(const std::filesystem::path& state_dir, Options options) : dir_(state_dir), plain_(options.plain) {
        // Deletes whatever the folder holds, so it must belong to this fake alone. A "port" file
        // left from an earlier run would end the wait below at once with a stale port.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        const std::string script = std::string(KZ_SOURCE_DIR) + "/tests/mail/https_fake.py";
        std::vector<std::string> args{"/usr/bin/python3", script, dir_.string()};
        if (options.plain) args.push_back("--plain");
        args.insert(args.end(), {"--cert-name", options.cert_name});
        std::vector<char*> argv;
        // These pointers lead into the strings of args, so args must not change from here on.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            ADD_FAILURE() << "could not start " << script;
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!std::filesystem::exists(dir_ / "port") && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::ifstream(dir_ / "port") >> port_;
        // port_ is still 0 if the file never appeared. ADD_FAILURE is used because the ASSERT
        // macros return from the function, which a constructor doesn't allow.
        if (port_ == 0) ADD_FAILURE() << "the HTTPS fake did not start";
        if (options.trust && !plain_) {
            // Copied before setenv, which may invalidate the pointer. No value means the variable
            // was unset, which the destructor restores as unset, not as empty.
            if (const char* old = std::getenv("SSL_CERT_FILE")) saved_cert_file_ = old;
            ::setenv("SSL_CERT_FILE", (dir_ / "ca.pem").c_str(), 1);
        }
        trusted_ = options.trust && !plain_;
    }

    ~LoopbackHttps() {
        if (trusted_) {
            if (saved_cert_file_) {
                ::setenv("SSL_CERT_FILE", saved_cert_file_->c_str(), 1);
            } else {
                ::unsetenv("SSL_CERT_FILE");
            }
        }
        // The guard matters: kill with process id 0 would signal the whole process group, this
        // test included.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        // With an error code a failed removal doesn't throw out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    LoopbackHttps(const LoopbackHttps&) = delete;
    LoopbackHttps& operator=(const LoopbackHttps&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path, const std::string& host = "127.0.0.1") const {
        return (plain_ ? "http://" : "https://") + host + ":" + std::to_string(port_) + path;
    }

    // Every request the fake has seen, oldest first.
    std::vector<nlohmann::json> requests() const {
        std::vector<nlohmann::json> out;
        // Read afresh on each call. Without the file the list is empty; a line that isn't JSON
        // throws.
        std::ifstream in(dir_ / "requests.jsonl");
        for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
        return out;
    }

private:
    std::filesystem::path dir_;
    bool plain_;
    bool trusted_ = false;
    pid_t pid_ = 0;
    int port_ = 0;
    std::optional<std::string> saved_cert_file_;
};

}  // namespace kz::testing
