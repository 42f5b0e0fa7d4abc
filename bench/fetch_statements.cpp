// fetch_statements
//
// The statement fetch of 2,000 messages of about 120 KB (one sender, two
// years) from a local test Dovecot (bench/fetch_mailbox.py): a first run
// that saves every statement, then a second run that finds them all already
// saved. Printed beside python3 imaplib fetching the same messages in groups
// of 10 in the same run, which saves nothing.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "../tests/mail/child_process.h"
#include "mail/statement_fetch.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int main() {
    kz::testing::ChildProcess mailbox({"python3", KZ_BENCH_DIR "/fetch_mailbox.py"});
    const auto server = nlohmann::json::parse(mailbox.read_line());
    ::setenv("SSL_CERT_FILE", server["caFile"].get<std::string>().c_str(), 1);
    const fs::path folder = fs::temp_directory_path() / fmt::format("kz-bench-fetch-{}", ::getpid());

    kz::EmailAccount account;
    account.id = "bench";
    account.label = "Personal";
    account.imap_host = server["host"];
    account.imap_port = server["port"];
    account.username = "kz";
    account.mailbox = "Bench";
    account.save_path = folder.string();
    account.senders.push_back({"s", "statements@bank.example", "Example Bank", "", false, std::nullopt});
    const auto secret = kz::LoginSecret::password(server["users"]["kz"]);
    kz::FetchContext context;
    context.today = std::chrono::year(2026) / 1 / 1;
    const kz::FetchRequest request{"bench", std::chrono::year(2024) / 1 / 1, std::chrono::year(2025) / 12 / 31, {}};

    const auto run = [&](const char* what) {
        const auto began = Clock::now();
        const auto result = kz::fetch_account_statements(context, account, secret, request);
        const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
        if (!result) {
            std::fprintf(stderr, "%s failed: %s\n", what, result.error().text().c_str());
            std::exit(1);
        }
        std::size_t saved = 0;
        for (const auto& f : result->files) saved += f.save == kz::SaveOutcome::Saved;
        std::printf("%-34s %7.2f s  (%zu messages, %zu files saved)\n", what, seconds,
                    static_cast<std::size_t>(result->emails_found), saved);
    };
    run("fetch, first run");
    run("fetch, everything already saved");
    mailbox.write_line("imaplib");
    const auto reference = nlohmann::json::parse(mailbox.read_line());
    std::printf("%-34s %7.2f s  (raw fetch, nothing saved)\n", "python3 imaplib, groups of 10",
                reference["seconds"].get<double>());
    std::error_code ec;
    fs::remove_all(folder, ec);
    return 0;
}
