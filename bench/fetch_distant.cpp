// fetch_distant
//
// The statement fetch and the connection test against a server far away:
// a test Dovecot (bench/distant_mailbox.py: 2,400 messages, 400 of them from
// two watched senders with one or two attachments of 50 KB to 1 MB) reached
// through a relay on loopback that delays every byte by half a round trip
// each way (bench/delay_relay.cpp), at round trips of 80 and 150 ms. Printed
// beside python3 imaplib doing the same work through the same relay in the
// same run: a search for each sender and UID FETCH in groups of 10, one
// after the other; and signing in, opening the mailbox and logging out.
// Each figure is the median of three rounds taken in turn with imaplib.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "../tests/mail/child_process.h"
#include "mail/imap_session.h"
#include "mail/login_secret.h"
#include "mail/statement_fetch.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRounds = 3;
constexpr int kRoundTrips[] = {80, 150};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <typename Work>
double seconds_of(Work&& work) {
    const auto began = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - began).count();
}

[[noreturn]] void fail(const std::string& what, const std::string& why) {
    std::fprintf(stderr, "%s failed: %s\n", what.c_str(), why.c_str());
    std::exit(1);
}

}  // namespace

int main() {
    kz::testing::ChildProcess mailbox({"python3", KZ_BENCH_DIR "/distant_mailbox.py"});
    const auto server = nlohmann::json::parse(mailbox.read_line());
    ::setenv("SSL_CERT_FILE", server["caFile"].get<std::string>().c_str(), 1);
    const fs::path folder = fs::temp_directory_path() / fmt::format("kz-bench-distant-{}", ::getpid());
    const auto secret = kz::LoginSecret::password(server["users"]["kz"]);
    const auto ask = [&](const std::string& line) {
        mailbox.write_line(line);
        return nlohmann::json::parse(mailbox.read_line())["seconds"].get<double>();
    };

    for (const int round_trip : kRoundTrips) {
        kz::testing::ChildProcess relay({KZ_DELAY_RELAY, std::to_string(round_trip), server["host"].get<std::string>(),
                                         std::to_string(server["port"].get<int>())});
        const int port = nlohmann::json::parse(relay.read_line())["port"];

        kz::EmailAccount account;
        account.id = "distant";
        account.label = "Personal";
        account.imap_host = server["host"];
        account.imap_port = static_cast<std::uint16_t>(port);
        account.username = "kz";
        account.mailbox = "Distant";
        account.save_path = folder.string();
        account.senders.push_back({"s1", "statements@bank.example", "Example Bank", "", false, std::nullopt});
        account.senders.push_back({"s2", "billing@card.example", "Example Card", "", false, std::nullopt});
        kz::FetchContext context;
        context.today = std::chrono::year(2026) / 6 / 1;
        const kz::FetchRequest request{"distant", std::chrono::year(2026) / 1 / 1, std::chrono::year(2026) / 3 / 31,
                                       {}};
        std::size_t found = 0, saved = 0;
        const auto fetch = [&](const char* what) {
            return seconds_of([&] {
                const auto result = kz::fetch_account_statements(context, account, secret, request);
                if (!result) fail(what, result.error().text());
                found = result->emails_found;
                if (std::string_view(what) == "first fetch") {
                    saved = 0;
                    for (const auto& f : result->files) saved += f.save == kz::SaveOutcome::Saved;
                }
            });
        };
        const auto test_connection = [&] {
            return seconds_of([&] {
                const auto count = kz::test_imap_login(kz::account_imap_target(account, secret));
                if (!count) fail("test_connection", count.error().text());
            });
        };

        // Brings the server's mail files into the cache for every later fetch.
        ask(fmt::format("imaplib {}", port));
        std::vector<double> first, again, reference, login, login_reference;
        for (int round = 0; round < kRounds; ++round) {
            std::error_code ec;
            fs::remove_all(folder, ec);
            reference.push_back(ask(fmt::format("imaplib {}", port)));
            first.push_back(fetch("first fetch"));
            again.push_back(fetch("second fetch"));
            login_reference.push_back(ask(fmt::format("login {}", port)));
            login.push_back(test_connection());
        }
        const double raw = median(reference);
        const double raw_login = median(login_reference);
        std::printf("round trip %d ms: first fetch %.2f s (%zu messages, %zu files saved): %.2f times imaplib's %.2f s\n",
                    round_trip, median(first), found, saved, median(first) / raw, raw);
        std::printf("round trip %d ms: second fetch %.2f s: %.2f times imaplib\n", round_trip, median(again),
                    median(again) / raw);
        std::printf("round trip %d ms: test_connection %.0f ms: %.2f times imaplib's %.0f ms\n", round_trip,
                    median(login) * 1000, median(login) / raw_login, raw_login * 1000);
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    std::printf("median of %d rounds each (goal: each fetch at most 0.4 times imaplib, test_connection at most 0.8)\n",
                kRounds);
    return 0;
}
