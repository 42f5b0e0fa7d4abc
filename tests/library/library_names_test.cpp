/*
 * Runs two tables of inputs through the slug and email domain helpers, including inputs that give
 * an empty slug or no domain.
 */
#include "library/library_names.h"

#include <gtest/gtest.h>

namespace kz {
namespace {

TEST(Slugify, SeparatorsCollapseAndNeverEndTheSlug) {
    // Characters outside ASCII count as separators, and separators at either end vanish, so Ünited
    // becomes nited.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"City Bank Ltd.", "city-bank-ltd"}, {"Foo__Bar", "foo-bar"}, {"Banque Éclair", "banque-clair"},
        {"ABC123", "abc123"},                {" -_. ", ""},           {"", ""},
        {"--a--", "a"},                      {"Ünited", "nited"},
    };
    for (const auto& [text, slug] : cases) EXPECT_EQ(slugify(text), slug) << text;
}

TEST(EmailDomainOf, TakesTheLowerCasedPartAfterTheLastAt) {
    // Without an @ the whole text is the domain. It needs a dot and no inner blank, so
    // user@localhost gives none.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"  Alerts@Bank.EXAMPLE ", "@bank.example"},
        {"bank.example", "@bank.example"},
        {"a@b@mail.example", "@mail.example"},
        {"user@localhost", std::nullopt},
        {"user@", std::nullopt},
        {"user@ ", std::nullopt},
        {"user@bank .example", std::nullopt},
        {"@Bank.Example", "@bank.example"},
    };
    for (const auto& [address, domain] : cases) EXPECT_EQ(email_domain_of(address), domain) << address;
}

}  // namespace
}  // namespace kz
