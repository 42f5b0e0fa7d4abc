/*
 * Checks the YAML reader on the sample records: which texts it accepts, which values come out, and
 * with what message it refuses the rest. Most checks go through `failure`, which turns a read into
 * one string, so that a table can hold good and bad texts side by side. Where a value matters, a
 * test calls `read_root` itself and looks into the record. The later tests cover the position
 * added to messages and the limits on nesting and on aliases, with texts built in loops to land
 * just inside or just past a limit.
 */
#include "records/yaml_read.h"

#include <gtest/gtest.h>

#include "sample_records.h"

namespace kz {
namespace {

using testing::Account;
using testing::Config;
using testing::Plugin;

// Reads `text` as a T and gives the bare error message, or "(read fine)" when there is no error.
// The marker lets one comparison state either outcome, since a text that reads unexpectedly shows
// up as a wrong string.
template <typename T>
std::string failure(std::string_view text) {
    auto r = yaml::read_root<T>(text);
    if (r) return "(read fine)";
    return r.error().message;
}

TEST(YamlRead, EmptyAndNullFiles) {
    // The last text is a UTF-8 byte order mark and nothing else. Config has no required field, so
    // a root that is empty or null gives a record with its defaults.
    for (const char* text : {"", "# only a comment\n", "~", "null", "NULL", "---", "---\n", "\xEF\xBB\xBF"}) {
        auto c = yaml::read_root<Config>(text);
        ASSERT_TRUE(c.has_value()) << "[" << text << "] " << c.error().message;
        EXPECT_TRUE(c->accounts.empty());
    }
    // Plugin requires `name`, which separates two cases that look alike for Config: an empty or
    // comment-only text has no value at all, while an explicit null counts as a record without
    // fields, so the missing field is named.
    EXPECT_EQ(failure<Plugin>(""), "unexpected end of input");
    EXPECT_EQ(failure<Plugin>("null"), "missing field `name`");
    EXPECT_EQ(failure<Plugin>("# nothing\n"), "unexpected end of input");
}

TEST(YamlRead, OneDocumentOnly) {
    // A second document is refused even when it equals the first. The end marker `...` in the next
    // check starts no new document, so that text is fine.
    EXPECT_TRUE(failure<Config>("accounts: []\n---\naccounts: []\n").starts_with("multiple YAML documents detected; "));
    EXPECT_EQ(failure<Config>("accounts: []\n...\n"), "(read fine)");
}

// Config skips keys it does not know, at any depth shown here, but still refuses a key given
// twice, known or not. Keys are compared by exact case: `Label` is skipped as unknown, and then
// `label` is missing.
TEST(YamlRead, RecordRules) {
    struct Case {
        const char* what;
        const char* text;
        // Compared as a prefix, so a case need not spell out the end of a longer message. "(read
        // fine)" works the same way.
        const char* message;
    } const cases[] = {
        {"accounts with nothing after the colon", "accounts:\n", "(read fine)"},
        {"accounts ~", "accounts: ~\n", "(read fine)"},
        {"repeated key", "accounts:\n- id: a\n  label: x\n  label: y\n", "duplicate mapping key: label"},
        {"repeated unknown key", "accounts:\n- id: a\n  label: x\n  extra: 1\n  extra: 2\n",
         "duplicate mapping key: extra"},
        {"key in other case is unknown, label then missing", "accounts:\n- id: a\n  Label: x\n",
         "missing field `label`"},
        {"unknown deep value skipped", "other:\n  a: [1, {b: c}]\n  d: |\n    text\naccounts: []\n", "(read fine)"},
        {"record given text", "options: abc\n", "expected mapping start"},
        {"list given mapping", "accounts: {a: 1}\n", "expected sequence start"},
        {"tagged key", "!!int 5: x\n", "cannot deserialize tagged scalar into string"},
        {"number and boolean keys are text", "5: x\ntrue: y\n", "(read fine)"},
        {"null key", "~: x\n", "invalid type: unit value, expected a string"},
        {"quoted merge key is an ordinary key", "\"<<\": {accounts: [x]}\n", "(read fine)"},
        {"merge of a scalar", "<<: 3\n", "YAML merge value must be mapping or sequence of mappings"},
        {"unknown anchor", "accounts: *nothing\n", "alias references unknown anchor"},
        {"text field null", "accounts:\n- id: ~\n  label: x\n", "invalid type: unit value, expected a string"},
        {"text field tagged", "accounts:\n- id: !!int 5\n  label: x\n", "cannot deserialize tagged scalar into string"},
    };
    for (const auto& c : cases) {
        const std::string got = failure<Config>(c.text);
        EXPECT_TRUE(got.starts_with(c.message)) << c.what << ": " << got;
    }
}

// Unlike Config, Plugin names the key it does not know and lists the ones it takes, so a slip such
// as `nmae` is reported instead of being dropped.
TEST(YamlRead, PluginFilesRefuseUnknownKeys) {
    EXPECT_EQ(failure<Plugin>("name: a\nnmae: b\n"), "unknown field `nmae`, expected one of name, version, description, author");
    // In quotes, `<<` is plain text and no merge, so it is refused like another unknown key.
    EXPECT_EQ(failure<Plugin>("name: a\n\"<<\": {version: x}\n"),
              "unknown field `<<`, expected one of name, version, description, author");
    EXPECT_EQ(failure<Plugin>("name: a\n5: b\n"), "unknown field `5`, expected one of name, version, description, author");
    // The nested record lists its own fields, name and link, not those of the plugin around it.
    EXPECT_EQ(failure<Plugin>("name: a\nauthor: {name: x, site: y}\n"), "unknown field `site`, expected one of name, link");
    // The mark in front must not become part of the first key, or `name` would not be recognised.
    EXPECT_EQ(failure<Plugin>("\xEF\xBB\xBFname: a\n"), "(read fine)");
}

TEST(YamlRead, MergeKeys) {
    auto p = yaml::read_root<Plugin>("base: &b {name: b, description: c}\n");
    EXPECT_FALSE(p.has_value()) << "plugins refuse the unknown anchor holder";

    // With a map as root, each top-level key holds a Plugin, so `base` may carry the anchor. It
    // therefore needs a `name` of its own to be read.
    auto own = yaml::read_root<std::map<std::string, Plugin>>(
        "base: &b {name: b, description: c}\nthis:\n  name: a\n  <<: *b\n");
    ASSERT_TRUE(own.has_value()) << own.error().message;
    // The record's own key beats the merged one: `name` stays a, though the merge offers b, and
    // only the absent `description` is filled in from it.
    EXPECT_EQ(own->at("this").name, "a");
    EXPECT_EQ(own->at("this").description, "c");

    auto first = yaml::read_root<std::map<std::string, Plugin>>(
        "one: &one {name: n, version: '1'}\ntwo: &two {name: n, version: '2'}\nboth:\n  <<: [*one, *two]\n");
    ASSERT_TRUE(first.has_value()) << first.error().message;
    // Among several merged mappings the earlier one wins, so version 1 from `*one` hides version 2
    // from `*two`.
    EXPECT_EQ(first->at("both").version, "1");
}

TEST(YamlRead, Scalars) {
    struct Case {
        const char* what;
        const char* text;
        const char* message;
    } const cases[] = {
        {"port with leading zero", "port: 0993", "invalid u16"},
        {"port out of range", "port: 70000", "invalid u16"},
        {"negative port", "port: -1", "invalid u16"},
        {"port as word", "port: many", "invalid u16"},
        {"port float tag", "port: !!float 1", "invalid u16"},
        {"boolean word", "enabled: maybe", "invalid boolean"},
        {"float word", "limit: inf", "invalid floating point"},
        {"float overflow", "limit: 1e999", "invalid floating point"},
        {"offset", "offset: 12x", "invalid i64"},
        {"sign-in case", "signIn: Microsoft", "unknown variant `Microsoft`, expected one of password, microsoft"},
        {"quoted null month is a text", "month: \"null\"", "unknown variant `null`, expected one of next, previous"},
    };
    for (const auto& c : cases) {
        // The required `id` and `label` come first, so that the one scalar under test is what
        // fails.
        const std::string got = failure<Account>(std::string("id: a\nlabel: b\n") + c.text + "\n");
        EXPECT_TRUE(got.starts_with(c.message)) << c.what << ": " << got;
    }

    // Forms that must be accepted: quoted hexadecimal (0x3E1 = 3*256 + 14*16 + 1 = 993), a boolean
    // with spaces and capitals, underscores between digits, and infinity with its leading dot. The
    // table above refuses the bare word `inf`, a leading zero, and 1e999, which is too large for a
    // double.
    auto a = yaml::read_root<Account>(
        "id: 123\nlabel: true\nsignIn: microsoft\nport: '0x3E1'\nenabled: ' No '\nlimit: -.INF\noffset: -9_223_372_036_854_775_808\n"
        "count: 18446744073709551615\nmonth: ~\nnote:\n");
    ASSERT_TRUE(a.has_value()) << a.error().message;
    // A text field keeps a plain scalar as written, even one that looks like a number or a
    // boolean.
    EXPECT_EQ(a->id, "123");
    EXPECT_EQ(a->label, "true");
    EXPECT_EQ(a->sign_in, SignIn::Microsoft);
    EXPECT_EQ(a->port, 993);
    EXPECT_FALSE(a->enabled);
    EXPECT_TRUE(std::isinf(a->limit) && a->limit < 0);
    EXPECT_EQ(a->offset, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(a->count, std::numeric_limits<std::uint64_t>::max());
    EXPECT_FALSE(a->month.has_value());
    EXPECT_FALSE(a->note.has_value());

    auto defaults = yaml::read_root<Account>("id: a\nlabel: b\nport: 1_000\nmonth: next\n");
    ASSERT_TRUE(defaults.has_value());
    // `signIn` and `enabled` are absent from this text, so their defaults show: password and true.
    EXPECT_EQ(defaults->sign_in, SignIn::Password);
    EXPECT_EQ(defaults->port, 1000);
    EXPECT_TRUE(defaults->enabled);
    EXPECT_EQ(defaults->month, MonthShift::Next);
    // No value, NULL and Null each mean null, whereas the quoted "null" in the table above is a
    // text and no valid month.
    for (const char* empty_month : {"month:", "month: NULL", "month: Null"}) {
        auto m = yaml::read_root<Account>(std::string("id: a\nlabel: b\n") + empty_month + "\n");
        ASSERT_TRUE(m.has_value()) << empty_month;
        EXPECT_FALSE(m->month.has_value()) << empty_month;
    }
}

TEST(YamlRead, MessagesCarryThePosition) {
    auto r = yaml::read_text<Config>("accounts:\n- id: a\n  label: x\n  label: y\n");
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().starts_with("duplicate mapping key: label")) << r.error();
    // The position is that of the second `label`, on the fourth line after two spaces of
    // indentation, not that of the first one.
    EXPECT_NE(r.error().find(" at line 4, column 3"), std::string::npos) << r.error();
    EXPECT_NE(r.error().find("label: y"), std::string::npos) << "excerpt: " << r.error();

    auto wrapped = yaml::read_file_text<Config>("accounts: {a: 1}\n");
    ASSERT_FALSE(wrapped.has_value());
    EXPECT_TRUE(wrapped.error().text().starts_with("could not read YAML: expected sequence start at line 1"))
        << wrapped.error().text();

    auto syntax = yaml::read_text<Config>("accounts: [a, b\n");
    ASSERT_FALSE(syntax.has_value());
    // The list is not closed, so this error comes from the syntax and not from a record rule; it
    // must carry a position too.
    EXPECT_NE(syntax.error().find(" at line "), std::string::npos) << syntax.error();
}

// Puts `levels` lists inside each other under a key that Config skips: nested(2) gives "other:
// [[]]". Skipped values thus count towards the depth limit as well.
std::string nested(int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += "[";
    for (int i = 0; i < levels; ++i) text += "]";
    return "other: " + text + "\n";
}

TEST(YamlRead, Limits) {
    EXPECT_EQ(failure<Config>(nested(63)), "(read fine)");  // 64 with the root mapping
    EXPECT_TRUE(failure<Config>(nested(64)).starts_with("budget breached: nesting depth 65 > 64"));

    // A billion-laughs text: each level aliases the one before ten times.
    std::string bomb = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
    // Nine further levels, b to j. `a` holds 10 scalars and each level multiplies by ten, so `j`
    // would expand to 10^10 from a text of ten lines.
    for (char c = 'b'; c <= 'j'; ++c) {
        const char p = static_cast<char>(c - 1);
        bomb += fmt::format("{0}: &{0} [*{1}, *{1}, *{1}, *{1}, *{1}, *{1}, *{1}, *{1}, *{1}, *{1}]\n", c, p);
    }
    EXPECT_TRUE(failure<Config>(bomb).starts_with("alias replay limit exceeded: total_replayed_events="))
        << failure<Config>(bomb);

    std::string many_aliases = "a: &a x\nlist: [";
    // Each alias replays one tiny scalar, so it is the number of aliases, not the volume replayed,
    // that goes over the limit here.
    for (int i = 0; i < 200; ++i) many_aliases += "*a, ";
    many_aliases += "x]\n";
    EXPECT_TRUE(failure<Config>(many_aliases).starts_with("budget breached: aliases")) << failure<Config>(many_aliases);

    std::string deep_alias = "a0: &a0 x\n";
    // Each entry aliases the one before just once, so the text stays small while the chain grows.
    // Expanding a65 goes through `*a64` down to `*a0`, which makes 65 aliases open at once.
    for (int i = 1; i <= 70; ++i) deep_alias += fmt::format("a{}: &a{} [*a{}]\n", i, i, i - 1);
    EXPECT_TRUE(failure<Config>(deep_alias).starts_with("alias replay stack depth exceeded: depth=65 > 64"))
        << failure<Config>(deep_alias);

    // A few aliases of one big scalar: few events, but each alias copies it.
    const std::string big = "a: &a " + std::string(6 << 20, 'x') + "\n";
    // The scalar has 6 * 1048576 = 6291456 bytes. Two copies make 12582912, below the limit of
    // 16777216; the third in the next check brings it to 18874368.
    EXPECT_EQ(failure<Config>(big + "list: [*a, *a]\n"), "(read fine)");
    EXPECT_TRUE(failure<Config>(big + "list: [*a, *a, *a]\n")
                    .starts_with("alias replay limit exceeded: total_replayed_bytes=18874368 > 16777216"));
    // The bytes of a mapping count wherever it is replayed.
    EXPECT_TRUE(failure<Config>(big + "m: &m {k: *a}\nlist: [*m, *m]\n")
                    .starts_with("alias replay limit exceeded: total_replayed_bytes="));
}

}  // namespace
}  // namespace kz
