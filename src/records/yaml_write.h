// Typed writing of YAML: records as block mappings with their keys in
// declaration order, two spaces a level, and every text in the one style
// that reads back as the same text.
#pragma once

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/record.h"

namespace kz::yaml {

// What is written, before layout.
struct Value {
    enum class Kind { Text, Raw, Sequence, Mapping };
    Kind kind = Kind::Raw;
    std::string text;  // Text: any text; Raw: a number, boolean or null as written
    std::vector<Value> items;
    std::vector<std::pair<std::string, Value>> entries;

    static Value raw(std::string t) { return {Kind::Raw, std::move(t), {}, {}}; }
    static Value of_text(std::string t) { return {Kind::Text, std::move(t), {}, {}}; }
    static Value sequence() { return {Kind::Sequence, {}, {}, {}}; }
    static Value mapping() { return {Kind::Mapping, {}, {}, {}}; }
};

// The whole document: no directive, no "---", a line feed at the end.
std::string emit(const Value& root);

// How a text is written outside a flow collection (for tests and callers
// that write one scalar).
enum class TextStyle { Plain, DoubleQuoted, Literal, Folded };
TextStyle text_style(std::string_view text);
std::string double_quoted(std::string_view text);
std::string format_float(double value);

template <typename T>
struct Writer;

template <>
struct Writer<std::string> {
    static Value write(const std::string& v) { return Value::of_text(v); }
};

template <>
struct Writer<bool> {
    static Value write(bool v) { return Value::raw(v ? "true" : "false"); }
};

template <>
struct Writer<double> {
    static Value write(double v) { return Value::raw(format_float(v)); }
};

template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
struct Writer<T> {
    static Value write(T v) { return Value::raw(std::to_string(v)); }
};

template <Enumeration E>
struct Writer<E> {
    static Value write(E v) {
        for (const auto& [value, word] : EnumTraits<E>::words) {
            if (value == v) return Value::of_text(std::string(word));
        }
        return Value::raw("null");
    }
};

template <typename T>
struct Writer<std::optional<T>> {
    static Value write(const std::optional<T>& v) { return v ? Writer<T>::write(*v) : Value::raw("null"); }
};

template <typename T>
struct Writer<std::vector<T>> {
    static Value write(const std::vector<T>& v) {
        Value out = Value::sequence();
        for (const auto& item : v) out.items.push_back(Writer<T>::write(item));
        return out;
    }
};

template <typename T>
struct Writer<std::map<std::string, T>> {
    static Value write(const std::map<std::string, T>& v) {
        Value out = Value::mapping();
        for (const auto& [key, item] : v) out.entries.emplace_back(key, Writer<T>::write(item));
        return out;
    }
};

template <Record R>
struct Writer<R> {
    static Value write(const R& record) {
        Value out = Value::mapping();
        for_each_field<R>([&](const auto& f) {
            const auto& v = record.*(f.member);
            if (f.omit_when_empty() && is_empty_value(v)) return;
            using M = std::remove_cvref_t<decltype(v)>;
            out.entries.emplace_back(std::string(f.key), Writer<M>::write(v));
        });
        return out;
    }
};

template <typename T>
std::string write_document(const T& value) {
    return emit(Writer<T>::write(value));
}

}  // namespace kz::yaml
