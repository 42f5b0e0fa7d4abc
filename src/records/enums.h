// The program's enumerations: each value has exactly one word, the same in
// YAML files, JSON arguments and JSON results, compared byte for byte. The
// first word is the default wherever a field defaults.
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "records/record.h"

namespace kz {

// In each of these enumerations the first value is zero, so a value-initialised one holds the
// first word of its table: SignIn{} is Password.
enum class SignIn { Password, Microsoft };
enum class PluginKind { Parser, Rule };
enum class FileType { Pdf, Csv, Excel };
// A new value needs its pair in the words below and a larger array size. Raising the size alone
// would leave a last pair of the first value and an empty word.
enum class Kind { Income, Expense, Asset, Liability, Ignore };
enum class MonthShift { Next, Previous };
enum class Direction { Any, In, Out };
enum class RowType { Transaction, Balance };
// Income and Expense occur in Kind as well, with the same words, so a word alone does not tell
// which enumeration it belongs to.
enum class Table { Networth, Income, Expense };

template <>
struct EnumTraits<SignIn> {
    static constexpr std::string_view name = "SignIn";
    static constexpr std::array<std::pair<SignIn, std::string_view>, 2> words{
        {{SignIn::Password, "password"}, {SignIn::Microsoft, "microsoft"}}};
};

template <>
struct EnumTraits<PluginKind> {
    static constexpr std::string_view name = "PluginKind";
    static constexpr std::array<std::pair<PluginKind, std::string_view>, 2> words{
        {{PluginKind::Parser, "parser"}, {PluginKind::Rule, "rule"}}};
};

template <>
struct EnumTraits<FileType> {
    static constexpr std::string_view name = "FileType";
    static constexpr std::array<std::pair<FileType, std::string_view>, 3> words{
        {{FileType::Pdf, "pdf"}, {FileType::Csv, "csv"}, {FileType::Excel, "excel"}}};
};

// The words are what files and JSON hold, so changing one changes what existing data must say,
// while renaming an enumerator does not.
template <>
struct EnumTraits<Kind> {
    static constexpr std::string_view name = "Kind";
    static constexpr std::array<std::pair<Kind, std::string_view>, 5> words{{{Kind::Income, "income"},
                                                                            {Kind::Expense, "expense"},
                                                                            {Kind::Asset, "asset"},
                                                                            {Kind::Liability, "liability"},
                                                                            {Kind::Ignore, "ignore"}}};
};

template <>
struct EnumTraits<MonthShift> {
    static constexpr std::string_view name = "MonthShift";
    static constexpr std::array<std::pair<MonthShift, std::string_view>, 2> words{
        {{MonthShift::Next, "next"}, {MonthShift::Previous, "previous"}}};
};

template <>
struct EnumTraits<Direction> {
    static constexpr std::string_view name = "Direction";
    static constexpr std::array<std::pair<Direction, std::string_view>, 3> words{
        {{Direction::Any, "any"}, {Direction::In, "in"}, {Direction::Out, "out"}}};
};

template <>
struct EnumTraits<RowType> {
    static constexpr std::string_view name = "RowType";
    static constexpr std::array<std::pair<RowType, std::string_view>, 2> words{
        {{RowType::Transaction, "transaction"}, {RowType::Balance, "balance"}}};
};

template <>
struct EnumTraits<Table> {
    static constexpr std::string_view name = "Table";
    static constexpr std::array<std::pair<Table, std::string_view>, 3> words{
        {{Table::Networth, "networth"}, {Table::Income, "income"}, {Table::Expense, "expense"}}};
};

// The word of a value.
template <Enumeration E>
constexpr std::string_view word_of(E value) {
    // Pairs are matched by value, not by position: Direction::Out passes "any" and "in" before
    // giving "out". The word is a view of a string literal, so it stays valid for the whole run.
    for (const auto& [v, w] : EnumTraits<E>::words) {
        if (v == value) return w;
    }
    // Reached by a value without a pair, such as a number cast to the enumeration; the caller gets
    // an empty view, not an error.
    return {};
}

}  // namespace kz
