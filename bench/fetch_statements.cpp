// fetch_statements
//
// The statement fetch of 2,000 messages of about 120 KB (one sender, two
// years) from a local test Dovecot (bench/fetch_mailbox.py): a first run
// that saves every statement, then a second run that finds them all already
// saved. Printed beside python3 imaplib fetching the same messages in groups
// of 10 in the same run, which saves nothing. Each is the median of three
// rounds taken in turn, after one imaplib fetch that is not counted (it
// brings the server's mail files into the cache for every later fetch).
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "../tests/mail/child_process.h"
#include "mail/statement_fetch.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRounds = 3;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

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

    // Seconds of one fetch into `folder`, with how many messages it found
    // and how many files it saved.
    struct Run {
        double seconds;
        std::size_t found, saved;
    };
    const auto fetch = [&](const char* what) {
        const auto began = Clock::now();
        const auto result = kz::fetch_account_statements(context, account, secret, request);
        const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
        if (!result) {
            std::fprintf(stderr, "%s failed: %s\n", what, result.error().text().c_str());
            std::exit(1);
        }
        std::size_t saved = 0;
        for (const auto& f : result->files) saved += f.save == kz::SaveOutcome::Saved;
        return Run{seconds, static_cast<std::size_t>(result->emails_found), saved};
    };
    const auto imaplib = [&] {
        mailbox.write_line("imaplib");
        return nlohmann::json::parse(mailbox.read_line())["seconds"].get<double>();
    };

    imaplib();
    std::vector<double> first, again, reference;
    Run first_run{}, again_run{};
    for (int round = 0; round < kRounds; ++round) {
        std::error_code ec;
        fs::remove_all(folder, ec);
        reference.push_back(imaplib());
        first_run = fetch("fetch, first run");
        first.push_back(first_run.seconds);
        again_run = fetch("fetch, everything already saved");
        again.push_back(again_run.seconds);
    }
    const double raw = median(reference);
    const auto print = [&](const char* what, const std::vector<double>& times, const Run& last) {
        const double seconds = median(times);
        std::printf("%-34s %7.2f s  (%zu messages, %zu files saved): %.2f times imaplib\n", what, seconds, last.found,
                    last.saved, seconds / raw);
    };
    print("fetch, first run", first, first_run);
    print("fetch, everything already saved", again, again_run);
    std::printf("%-34s %7.2f s  (raw fetch, nothing saved)\n", "python3 imaplib, groups of 10", raw);
    std::printf("median of %d rounds each (goal: first run at most 1.5 times imaplib, again at most 1.1)\n", kRounds);
    std::error_code ec;
    fs::remove_all(folder, ec);
    return 0;
}
