// Small records shaped like the program's files, for testing the pipeline.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records/enums.h"
#include "records/record.h"

namespace kz::testing {

// The smallest sample: one required field and one that is left out of the text when empty.
struct Author {
    std::string name;
    std::string link;
};

// Has one member for each kind of value the tests need: text, enum, bounded integer, flag, list,
// optionals, double and 64-bit integers. The initial values matter, since a key left out on
// reading keeps them, and the tests expect port 993 and sign-in "password".
struct Account {
    std::string id;
    std::string label;
    SignIn sign_in = SignIn::Password;
    std::uint16_t port = 993;
    bool enabled = true;
    std::vector<std::string> senders;
    std::optional<std::string> note;
    std::optional<MonthShift> month;
    double limit = 0;
    std::int64_t offset = 0;
    std::uint64_t count = 0;
};

struct Options {
    std::string folder;
    bool automatic = false;
};

// Nests a list of records and a single record inside another.
struct Config {
    std::vector<Account> accounts;
    Options options;
};

struct Plugin {
    std::string name;
    std::string version;
    std::string description;
    std::optional<Author> author;
};

}  // namespace kz::testing

namespace kz {

// A specialization must stand in a namespace enclosing its template, so kz is reopened here
// instead of continuing in kz::testing.
template <>
struct RecordTraits<testing::Author> {
    static constexpr std::string_view name = "Author";
    // Turns a key outside `fields` into a read error; Account leaves this out and passes over such
    // keys.
    static constexpr bool refuse_unknown = true;
    // The order of this tuple is the order of the written keys.
    static constexpr auto fields = std::make_tuple(field("name", &testing::Author::name, kRequired),
                                                   field("link", &testing::Author::link, kOmitWhenEmpty));
};

template <>
struct RecordTraits<testing::Account> {
    // The name shown in messages, as in "expected struct EmailAccount"; it need not match the C++
    // type.
    static constexpr std::string_view name = "EmailAccount";
    // Only id and label are required. The JSON key is given apart from the member, which is how
    // sign_in becomes "signIn". Reordering these entries changes the written text that the tests
    // compare.
    static constexpr auto fields = std::make_tuple(
        field("id", &testing::Account::id, kRequired), field("label", &testing::Account::label, kRequired),
        field("signIn", &testing::Account::sign_in), field("port", &testing::Account::port),
        field("enabled", &testing::Account::enabled), field("senders", &testing::Account::senders),
        field("note", &testing::Account::note), field("month", &testing::Account::month),
        field("limit", &testing::Account::limit), field("offset", &testing::Account::offset),
        field("count", &testing::Account::count));
};

template <>
struct RecordTraits<testing::Options> {
    static constexpr std::string_view name = "Settings";
    static constexpr auto fields = std::make_tuple(field("folder", &testing::Options::folder),
                                                   field("automatic", &testing::Options::automatic));
};

template <>
struct RecordTraits<testing::Config> {
    // Like the other names here, this is separate from the struct's own name, Config.
    static constexpr std::string_view name = "ConfigFile";
    static constexpr auto fields = std::make_tuple(field("accounts", &testing::Config::accounts),
                                                   field("options", &testing::Config::options));
};

template <>
struct RecordTraits<testing::Plugin> {
    static constexpr std::string_view name = "Plugin";
    static constexpr bool refuse_unknown = true;
    // Only the name is marked required. The author is an optional record with a required name of
    // its own.
    static constexpr auto fields = std::make_tuple(
        field("name", &testing::Plugin::name, kRequired), field("version", &testing::Plugin::version),
        field("description", &testing::Plugin::description), field("author", &testing::Plugin::author));
};

}  // namespace kz
