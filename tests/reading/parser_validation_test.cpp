/*
 * Checks compile_parser_plugin, which takes YAML text and gives either a loaded plugin with
 * compiled patterns or a list of problems. Refused texts are compared with their whole list, order
 * included; accepted ones are checked for the sign that is worked out and for what is kept of the
 * text. Shared YAML fragments supply valid sections, so a case can add or change just the part it
 * is about.
 */
#include "reading/parser_validation.h"

#include <gtest/gtest.h>

namespace kz {
namespace {

// Success becomes an empty list, so a case that expects `{}` states that its text compiles.
ProblemList problems_of(const std::string& text) {
    auto r = compile_parser_plugin(text);
    if (r) return {};
    return r.error();
}

// Ends inside the pdf mapping with a newline, so a case can append indented lines such as `  end:
// [...]` to the same block. It has an amount group but no type, balance, debit or credit group,
// which is why the crDr, balance and debitCredit cases fail on it.
const std::string kPdf =
    "pdf:\n  start: '^\\d'\n  pattern: '(?P<date>\\S+) (?P<description>.*) (?P<amount>\\S+)'\n";
const std::string kTable = "table:\n  columns: {date: Date, description: Details, amount: Amount}\n";

TEST(ParserValidation, ProblemsInOrder) {
    // A text that can't be read gives only the reader's message, so the blank name in the first
    // case goes unreported. After that, order follows the checks and not the text: library comes
    // last in the second case but is reported first, and balances lists end and ignore before
    // start and pattern. List positions count from 0, so the third end item is `pdf.end[2]`.
    struct Case {
        const char* what;
        std::string text;
        // A pattern that doesn't compile gets no complaints about missing groups, but it supplies
        // no values either, which is why the long compile-order case ends with the sign problem.
        // For the negated class the expected text comes from Pattern::compile itself, so the regex
        // library's wording isn't fixed here.
        ProblemList problems;
    } const cases[] = {
        {"reading error is the only problem", "name: ' '\nfileTypes: pdf\n",
         {"expected sequence start at line 2, column 12:\n  fileTypes: pdf\n             ^"}},
        {"library problem before the name", "name: '   '\nfileTypes: [pdf]\n" + kPdf + "library: {updated: 2026/10/04}\n",
         {"library.updated: \"2026/10/04\" isn't a date like 2026-10-04", "name: required"}},
        {"fields in byte order", "name: a\nfileTypes: [pdf]\n" + kPdf + "fields:\n  b: '('\n  a: '['\n",
         {"fields.a: invalid regex: missing ]: [", "fields.b: invalid regex: missing ): ("}},
        {"empty fileTypes, no sections: no sign problem", "name: a\nfileTypes: []\n",
         {"fileTypes: list at least one of pdf, csv, excel"}},
        {"csv with a pdf block only", "name: a\nfileTypes: [csv]\npdf:\n  start: x\n  pattern: '(?P<date>x)'\n",
         {"table: required because fileTypes includes csv or excel", "pdf.pattern: needs a (?P<description>...) group",
          "pdf.pattern: needs an amount, debit or credit group", "sign: needs an amount value"}},
        {"pdf without its block", "name: a\nfileTypes: [pdf, excel]\n" + kTable,
         {"pdf: required because fileTypes includes pdf"}},
        {"balances.start without pdf",
         "name: a\nfileTypes: [csv, excel]\n" + kTable +
             "balances:\n  start: x\n  pattern: '(?P<description>.) (?P<balance>.)'\n",
         {"balances.start: only works for PDF statements (fileTypes has no pdf)"}},
        {"balances.end without start",
         "name: a\nfileTypes: [csv]\n" + kTable + "balances:\n  end: [x]\n  pattern: '(?P<description>.) (?P<balance>.)'\n",
         {"balances.end / balances.ignore: only used with balances.start"}},
        {"balances without balance group",
         "name: a\nfileTypes: [csv]\n" + kTable + "balances:\n  pattern: '(?P<description>.) (?P<date>.)'\n",
         {"balances.pattern: needs a (?P<balance>...) group"}},
        {"dateField not a field (a field that fails still counts)",
         "name: a\nfileTypes: [csv]\n" + kTable +
             "fields: {Period: '('}\nbalances:\n  pattern: '(?P<description>.) (?P<balance>.)'\n  dateField: period\n",
         {"fields.Period: invalid regex: missing ): (", "balances.dateField: 'period' isn't one of the fields"}},
        {"third pdf.end item",
         "name: a\nfileTypes: [pdf]\n" + kPdf + "  end: [a, b, '*']\n",
         {"pdf.end[2]: invalid regex: no argument for repetition operator: *"}},
        {"compile order: opening, balances end/ignore/start/pattern, skip, pdf",
         "name: a\nfileTypes: [pdf]\nopeningBalance: '('\nskip: ['(']\n"
         "balances:\n  start: '('\n  pattern: '('\n  ignore: ['(']\n  end: ['(']\n"
         "pdf:\n  start: '('\n  end: ['(']\n  ignore: ['(']\n  pattern: '('\n",
         {"openingBalance: invalid regex: missing ): (", "balances.end[0]: invalid regex: missing ): (",
          "balances.ignore[0]: invalid regex: missing ): (", "balances.start: invalid regex: missing ): (",
          "balances.pattern: invalid regex: missing ): (", "skip[0]: invalid regex: missing ): (",
          "pdf.start: invalid regex: missing ): (", "pdf.end[0]: invalid regex: missing ): (",
          "pdf.ignore[0]: invalid regex: missing ): (", "pdf.pattern: invalid regex: missing ): (",
          "sign: needs an amount value"}},
        {"crDr without type, whatever the amount", "name: a\nfileTypes: [pdf]\nsign: crDr\n" + kPdf,
         {"sign: crDr needs a type value"}},
        {"crDr with type but no amount",
         "name: a\nfileTypes: [csv]\nsign: crDr\ntable:\n  columns: {date: D, description: E, type: T, balance: B}\n",
         {"table.columns: needs amount, debit or credit", "sign: needs an amount value"}},
        {"balance without balance value", "name: a\nfileTypes: [pdf]\nsign: balance\n" + kPdf,
         {"sign: balance needs a balance value"}},
        {"debitCredit without debit or credit", "name: a\nfileTypes: [pdf]\nsign: debitCredit\n" + kPdf,
         {"sign: debitCredit needs debit/credit values"}},
        {"signed without values", "name: a\nfileTypes: [csv]\ntable:\n  columns: {date: D, description: E}\n",
         {"table.columns: needs amount, debit or credit", "sign: needs an amount value"}},
        {"word boundaries are accepted", "name: a\nfileTypes: [pdf]\n" + kPdf + "skip: ['\\bUPI\\b']\n", {}},
        {"a negated class inside brackets is refused", "name: a\nfileTypes: [pdf]\n" + kPdf + "skip: ['[\\S]']\n",
         {"skip[0]: invalid regex: " + Pattern::compile("[\\S]").error()}},
        {"a blank name around text passes", "name: ' a '\nfileTypes: [pdf]\n" + kPdf, {}},
        {"balance with balance and debit/credit groups",
         "name: a\nfileTypes: [pdf]\nsign: balance\npdf:\n  start: x\n"
         "  pattern: '(?P<date>.) (?P<description>.) (?P<debit>.)? (?P<credit>.)? (?P<balance>.)'\n",
         {}},
    };
    for (const auto& c : cases) {
        // Equality of whole lists means that an extra, missing or moved problem fails the case.
        EXPECT_EQ(problems_of(c.text), c.problems) << c.what;
    }
}

TEST(ParserValidation, EffectiveSignOfAuto) {
    // Left open on purpose: each case appends its own value groups, then the closing quote and
    // newline.
    const std::string pdf = "pdf:\n  start: x\n  pattern: '(?P<date>.)(?P<description>.)";
    // Debit or credit values decide first, so debit with type gives DebitCredit and not CrDr.
    // Otherwise amount with type gives CrDr, amount with balance gives Balance, and amount alone
    // gives Signed. Values of the pdf and table sections count together: a table credit column
    // outweighs a lone pdf amount. A written sign skips all this.
    struct Case {
        const char* what;
        std::string text;
        Sign sign;
    } const cases[] = {
        {"amount and type groups", "fileTypes: [pdf]\n" + pdf + "(?P<amount>.)(?P<type>.)'\n", Sign::CrDr},
        {"debit and type groups", "fileTypes: [pdf]\n" + pdf + "(?P<debit>.)(?P<type>.)'\n", Sign::DebitCredit},
        {"amount and balance groups", "fileTypes: [pdf]\n" + pdf + "(?P<amount>.)(?P<balance>.)'\n", Sign::Balance},
        {"amount only", "fileTypes: [pdf]\n" + pdf + "(?P<amount>.)'\n", Sign::Signed},
        {"table amount and type", "fileTypes: [csv]\ntable:\n  columns: {date: D, description: E, amount: A, type: T}\n",
         Sign::CrDr},
        {"a table credit column beside a pdf amount",
         "fileTypes: [pdf, csv]\n" + pdf + "(?P<amount>.)'\ntable:\n  columns: {date: D, description: E, credit: C}\n",
         Sign::DebitCredit},
        {"written sign is kept", "fileTypes: [pdf]\nsign: signed\n" + pdf + "(?P<amount>.)(?P<type>.)'\n",
         Sign::Signed},
    };
    for (const auto& c : cases) {
        auto r = compile_parser_plugin("name: a\n" + c.text);
        // The streamed part is evaluated only when the assertion fails, so error() is not touched
        // on a loaded plugin.
        ASSERT_TRUE(r) << c.what << ": " << r.error().front();
        EXPECT_EQ(r->sign, c.sign) << c.what;
    }
}

TEST(ParserValidation, LoadedPluginKeepsWhatWasRead) {
    // The `end` and `ignore` lines continue the pdf block that kPdf leaves open, so they must come
    // directly after it.
    auto r = compile_parser_plugin("name: ' Bank '\nfileTypes: [pdf]\nfields:\n  period: 'Period (\\S+)'\n  Account: 'No (\\d+)'\n"
                                   "openingBalance: 'Opening (\\S+)'\nskip: [a, b]\n" + kPdf +
                                   "  end: [Total]\n  ignore: [Page, Header]\n"
                                   "balances:\n  start: Acc\n  pattern: '(?P<description>.) (?P<balance>.)'\n");
    ASSERT_TRUE(r) << r.error().front();
    EXPECT_EQ(r->plugin.name, " Bank ");
    // Must stop the test on a wrong size, since the next lines index both entries.
    ASSERT_EQ(r->fields.size(), 2u);
    // Written second but stored first: fields are in byte order, and upper case A sorts before
    // lower case p.
    EXPECT_EQ(r->fields[0].first, "Account");
    EXPECT_EQ(r->fields[1].first, "period");
    EXPECT_TRUE(r->openingBalance);
    EXPECT_EQ(r->skip.size(), 2u);
    ASSERT_TRUE(r->pdf);
    EXPECT_EQ(r->pdf->end.size(), 1u);
    EXPECT_EQ(r->pdf->ignore.size(), 2u);
    ASSERT_TRUE(r->balances);
    EXPECT_TRUE(r->balances->start);
    // No sign is written and the pdf pattern has only an amount, hence Signed. The balance group
    // in the balances pattern doesn't count towards it, or this would be Balance.
    EXPECT_EQ(r->sign, Sign::Signed);
}

}  // namespace
}  // namespace kz
